#include "processor/stages/NoiseGate.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
struct GateSettings
{
    const char* name;
    float thresholdDb, hysteresisDb, rangeDb, boostDb, attackMs, releaseMs;
};

void PrintTo(const GateSettings& s, std::ostream* os)
{
    *os << s.name;
}

struct ReferenceGate
{
    double envelope = 0.0, gain = 1.0;
    bool open = true;
};

// The gate in double precision: shared peak envelope, open/close levels with hysteresis, gain
// gliding with the release time towards 1 or the floor, then the boost.
Signal referenceGate(const Signal& in, const GateSettings& s, ReferenceGate& state, double rate)
{
    Signal out = in;
    const auto openLevel = dbToGain(s.thresholdDb), closeLevel = dbToGain(s.thresholdDb - s.hysteresisDb);
    const auto att = timeCoefficient(s.attackMs, rate), rel = timeCoefficient(s.releaseMs, rate);
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        const double peak = std::max(std::abs((double) in[0][i]), std::abs((double) in[1][i]));
        const auto k = peak > state.envelope ? att : rel;
        state.envelope = k * state.envelope + (1.0 - k) * peak;
        if (state.open && state.envelope < closeLevel)
            state.open = false;
        else if (!state.open && state.envelope > openLevel)
            state.open = true;
        state.gain = rel * state.gain + (1.0 - rel) * (state.open ? 1.0 : dbToGain(s.rangeDb));
        for (size_t ch = 0; ch < 2; ++ch)
            out[ch][i] = (float) (in[ch][i] * state.gain * dbToGain(s.boostDb));
    }
    return out;
}

struct GateAgainstReference : testing::TestWithParam<GateSettings>
{
};

TEST_P(GateAgainstReference, WholeOutputMatchesTheFormulas)
{
    // Settings on the parameters' grids, so the reference can use them as written.
    const auto& s = GetParam();
    StageHarness harness;
    harness.set("gateThreshold", s.thresholdDb);
    harness.set("gateHysteresisDb", s.hysteresisDb);
    harness.set("gateRangeDb", s.rangeDb);
    harness.set("boostDb", s.boostDb);
    harness.set("gateAttackMs", s.attackMs);
    harness.set("gateReleaseMs", s.releaseMs);

    // Notes, silences long enough to close the gate, and a level in the hysteresis gap.
    const auto input = noiseSignal(48000, 1.0f,
                                   [](int i)
                                   {
                                       const auto t = i / 6000;
                                       return t % 3 == 0 ? 0.5f : (t % 3 == 1 ? 0.0f : 0.0014f);
                                   });
    NoiseGate gate;
    gate.prepare({48000.0, 128, 2});
    const auto output = runStage(gate, harness, input);

    ReferenceGate state;
    const auto expected = referenceGate(input, s, state, StageHarness::rate);
    // A crossing of the open or close level may fall one sample apart in single precision, which
    // moves the gain by about (1 - release coefficient) for that sample.
    EXPECT_LT(maxDifference(output, expected), 1e-4 * dbToGain(s.boostDb));
    EXPECT_EQ(gate.isOpen(), state.open);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, GateAgainstReference,
    testing::Values(GateSettings{"Defaults", -55.0f, 6.0f, -80.0f, 0.0f, 4.0f, 90.0f},
                    GateSettings{"RangeSixAndBoost", -50.0f, 3.0f, -6.0f, 12.0f, 0.5f, 20.0f},
                    GateSettings{"NoHysteresisSlowRelease", -40.0f, 0.0f, -40.0f, 0.0f, 60.0f, 350.0f},
                    GateSettings{"AttackUnderOneSample", -45.0f, 18.0f, -80.0f, 24.0f, 0.1f, 5.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// Feeds a steady level (dB) until the envelope has settled; returns whether the gate is open.
bool settleAt(NoiseGate& gate, StageHarness& harness, float levelDb)
{
    const auto level = std::pow(10.0f, levelDb / 20.0f);
    Signal steady(2, std::vector<float>(24000, level));
    runStage(gate, harness, steady);
    return gate.isOpen();
}

TEST(GateHysteresis, ClosesBelowThresholdMinusHysteresisAndReopensOnlyAboveThreshold)
{
    // Defaults: threshold -55 dB, hysteresis 6 dB, so it closes under -61 dB and opens over -55.
    StageHarness harness;
    NoiseGate gate;
    gate.prepare({48000.0, 128, 2});

    EXPECT_TRUE(settleAt(gate, harness, -40.0f));
    EXPECT_TRUE(settleAt(gate, harness, -58.0f));  // in the gap, open stays open
    EXPECT_TRUE(settleAt(gate, harness, -60.5f));  // still above the close level
    EXPECT_FALSE(settleAt(gate, harness, -61.5f)); // below it: closed
    EXPECT_FALSE(settleAt(gate, harness, -58.0f)); // in the gap, closed stays closed
    EXPECT_FALSE(settleAt(gate, harness, -55.5f));
    EXPECT_TRUE(settleAt(gate, harness, -54.5f)); // above the threshold: open again
}

TEST(GateRange, ClosedGainGlidesToTheFloorAndTheBoostFollows)
{
    const std::tuple<float, float, float> cases[]{
        // range dB, boost dB, steady-state gain of a closed gate
        {-80.0f, 0.0f, 0.0001f},
        {-6.0f, 0.0f, 0.50119f}, // a closed gate still passes half the level
        {-6.0f, 6.0f, 1.0f},
        {-20.0f, 24.0f, 1.58489f},
    };
    for (const auto& [rangeDb, boost, expected] : cases)
    {
        StageHarness harness;
        harness.set("gateRangeDb", rangeDb);
        harness.set("boostDb", boost);
        NoiseGate gate;
        gate.prepare({48000.0, 128, 2});
        // Silence closes the gate; a probe far below the close level then shows the gain.
        runStage(gate, harness, makeSignal(144000, [](int, int) { return 0.0f; }));
        const auto out = runStage(gate, harness, makeSignal(1, [](int, int) { return 1e-5f; }));
        EXPECT_FALSE(gate.isOpen());
        EXPECT_NEAR(out[0][0] / 1e-5f, expected, expected * 1e-3f) << rangeDb << " dB range, " << boost << " dB boost";
    }
}

TEST(GateLifecycle, ResetOpensWithUnitGainAndEmptyEnvelope)
{
    StageHarness harness;
    NoiseGate gate;
    gate.prepare({48000.0, 128, 2});
    runStage(gate, harness, makeSignal(48000, [](int, int) { return 0.0f; }));
    ASSERT_FALSE(gate.isOpen());

    gate.reset();
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(gate.getGain(), 1.0f);
    EXPECT_EQ(gate.getEnvelope(), 0.0f);
}
} // namespace
