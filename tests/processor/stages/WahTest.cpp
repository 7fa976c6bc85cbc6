/*
 * Checks the Wah stage in three ways: against a reference band-pass biquad, by how its LFO phase
 * accumulates, and by whether it leaves the signal alone when switched off. The parameterised
 * cases set the wah parameters on a harness, advance the LFO in 128-sample sub-blocks, compute
 * coefficients once and run a 1024-sample block through the stage. The output is then compared
 * with a ReferenceBiquad built from a centre and Q recomputed in double precision. The order of
 * calls matters: prepare, then any advanceLfo calls, then updateCoefficients, then process,
 * because the coefficients capture the LFO phase at the moment they are computed.
 */
#include "processor/stages/Wah.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
constexpr double twoPi = 2.0 * M_PI;

struct WahCase
{
    const char* name;
    bool automatic;
    float centreHz, depth;
    // The LFO phase advances by 128 * advances samples; a value of 0 leaves it at its reset value
    // of zero.
    int advances; // LFO advances of 128 samples before the measured block
};

void PrintTo(const WahCase& c, std::ostream* os)
{
    *os << c.name;
}

// Centre and Q recomputed from the formulas, with the LFO phase accumulated in double.
std::pair<double, double> expectedCentreAndQ(const WahCase& c, double depth)
{
    // The LFO rate is 0.3 + 2.5 * depth Hz, so depth 1 gives 2.8 Hz. With 40 advances that is 5120
    // samples, or 0.2987 cycles, which makes the phase about 1.877 rad once wrapped into [0, 2π).
    const auto phase = std::fmod((0.3 + 2.5 * depth) * twoPi * 128.0 * c.advances / 48000.0, twoPi);
    // The sine is mapped from [-1, 1] to [0, 1]. For a phase of 1.877 rad, s is about 0.977.
    const auto s = 0.5 + 0.5 * std::sin(phase);
    // In auto mode the centre sweeps up from 350 Hz by up to 1700 Hz, then is clamped to [250,
    // 2200]. With depth 1 and s = 0.977 the centre is about 2010 Hz. With depth 0 it stays at 350
    // Hz whatever the phase. Manual mode ignores the phase and uses centreHz as given.
    const auto centre =
        c.automatic ? std::clamp(350.0 + std::clamp(depth, 0.0, 1.0) * 1700.0 * s, 250.0, 2200.0) : (double) c.centreHz;
    // Q rises linearly with depth: depth 0 gives 0.8, 0.6 gives 2.96 and 1 gives 4.4. All of these
    // fall inside the clamp range [0.4, 6].
    return {centre, std::clamp(0.8 + 3.6 * depth, 0.4, 6.0)};
}

struct WahAgainstReference : testing::TestWithParam<WahCase>
{
};

TEST_P(WahAgainstReference, BandPassSitsAtTheCentreAndQOfTheFormulas)
{
    const auto& c = GetParam();
    StageHarness harness;
    harness.set("wahEnable", 1.0f);
    harness.set("wahAuto", c.automatic ? 1.0f : 0.0f);
    harness.set("wahCenterHz", c.centreHz);
    harness.set("wahDepth", c.depth);

    Wah wah;
    wah.prepare({48000.0, 128, 2});
    for (int i = 0; i < c.advances; ++i)
        wah.advanceLfo(harness.context(128));

    // One sub-block's coefficients, held for a longer stretch so the filter's shape shows.
    wah.updateCoefficients(harness.context(128));
    const auto input = noiseSignal(1024, 0.5f, [](int) { return 1.0f; });
    Signal output = input;
    float* pointers[2]{output[0].data(), output[1].data()};
    juce::AudioBuffer<float> block(pointers, 2, 1024);
    wah.process(block, harness.context(1024));

    // Depth is taken as the harness holds it rather than the case's float, so the reference uses
    // the same value the stage read.
    const auto [centre, q] = expectedCentreAndQ(c, harness.held("wahDepth"));
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // A fresh reference is built for each channel because each channel's filter starts from
        // zero state and runs on its own input.
        auto reference = ReferenceBiquad::bandPass(StageHarness::rate, centre, q);
        for (size_t i = 0; i < input[ch].size(); ++i)
            ASSERT_NEAR(output[ch][i], reference.process(input[ch][i]), 2e-4) << "channel " << ch << ", sample " << i;
    }
}

// The cases cover manual mode with and without LFO advances, auto mode at depth 0 after many
// advances, and depth 1 at its start, mid-sweep and after 777 advances, where the phase has
// wrapped many times.
INSTANTIATE_TEST_SUITE_P(Cases, WahAgainstReference,
                         testing::Values(WahCase{"ManualDefaults", false, 900.0f, 0.6f, 0},
                                         WahCase{"ManualIgnoresTheLfo", false, 2200.0f, 1.0f, 37},
                                         WahCase{"ManualLowWide", false, 250.0f, 0.0f, 0},
                                         WahCase{"AutoDepthZeroHoldsThreeFifty", true, 900.0f, 0.0f, 0},
                                         WahCase{"AutoDepthZeroAfterAdvances", true, 900.0f, 0.0f, 91},
                                         WahCase{"AutoDepthOneStart", true, 900.0f, 1.0f, 0},
                                         WahCase{"AutoDepthOneMidSweep", true, 900.0f, 1.0f, 40},
                                         WahCase{"AutoDepthOneAfterWraps", true, 900.0f, 1.0f, 777},
                                         WahCase{"AutoHalfDepth", true, 1500.0f, 0.5f, 23}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WahLfo, AdvancesPerSubBlockAtItsRateWhetherOrNotTheWahIsOn)
{
    const std::tuple<float, float, double> cases[]{
        // wahEnable, depth, rate in Hz
        {0.0f, 0.0f, 0.3},
        {1.0f, 1.0f, 2.8},
        {0.0f, 0.6f, 1.8},
    };
    for (const auto& [enable, depth, rate] : cases)
    {
        StageHarness harness;
        harness.set("wahEnable", enable);
        harness.set("wahAuto", 0.0f);
        harness.set("wahDepth", depth);
        Wah wah;
        wah.prepare({48000.0, 128, 2});
        double expected = 0.0;
        for (int block = 0; block < 1000; ++block)
        {
            // Block sizes cycle through 1..128 in uneven steps, so the accumulation is tested on
            // sizes other than the 128 the stage was prepared with.
            const auto n = 1 + (block * 37) % 128;
            wah.advanceLfo(harness.context(n));
            // The expected phase is accumulated in double and wrapped each block the same way the
            // stage must wrap it. The tolerance below absorbs the float error of 1000 steps.
            expected = std::fmod(expected + rate * twoPi * n / 48000.0, twoPi);
            ASSERT_GE(wah.getLfoPhase(), 0.0f);
            ASSERT_LE(wah.getLfoPhase(), (float) twoPi);
        }
        EXPECT_NEAR(wah.getLfoPhase(), expected, 2e-3) << "depth " << depth;
        // The rate formula gives 0.3 Hz at depth 0, 1.8 Hz at 0.6 and 2.8 Hz at 1, matching the
        // table's third column.
        EXPECT_NEAR(Wah::lfoRateHz(depth), rate, 1e-6);

        wah.reset();
        EXPECT_EQ(wah.getLfoPhase(), 0.0f);
    }
}

TEST(WahSwitch, OffLeavesTheSignalUntouched)
{
    StageHarness harness;
    harness.set("wahEnable", 0.0f);
    Wah wah;
    wah.prepare({48000.0, 128, 2});
    const auto input = noiseSignal(512, 0.5f, [](int) { return 1.0f; });
    const auto output = runStage(wah, harness, input, 2, [&](const ChainContext& c) { wah.updateCoefficients(c); });
    // With wahEnable at 0 the output must equal the input exactly, sample for sample.
    EXPECT_EQ(output, input);
}
} // namespace
