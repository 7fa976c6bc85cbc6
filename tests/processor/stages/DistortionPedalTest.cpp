/*
 * Tests the distortion pedal against a double-precision reference: pre-gain and a tight low cut,
 * then a soft and hard shaper blended by bias and optionally folded. A per-mode stage, a one-pole
 * tone split with presence, the output level and the dry mix follow. A stereo gate then runs as a
 * second pass over the whole signal, with hysteresis and a gain that glides toward 1 or 0.1. Other
 * tests check the corners and fold from settingsFor, the zero-mix and gate behaviour, and that
 * switching off leaves both signal and state as they were.
 */
#include "processor/stages/DistortionPedal.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
struct PedalCase
{
    const char* name;
    int mode;
    float gainDb, drive, tone, mix, outputDb, tightHz, hiCutHz, presenceDb, gateDb;
};

void PrintTo(const PedalCase& c, std::ostream* os)
{
    *os << c.name;
}

// The pedal and its gate in double precision, written from the formulas independently of the
// stage (the voicing table is copied here on purpose).
struct ReferencePedal
{
    // Per-channel filter states and the shared gate state persist across samples, so one run
    // covers the whole input.
    double low[2]{}, tone[2]{}, envelope = 0.0, gain = 1.0;
    bool open = true;

    Signal run(const Signal& in, const PedalCase& c, double rate)
    {
        // Columns per mode: input gain, bias scale, fold scale, tone corner at tone 0 and 1,
        // low-cut corner at tone 0 and 1.
        static constexpr double table[4][7]{{1.0, 1.0, 1.0, 900, 7200, 120, 260},
                                            {1.45, 1.28, 1.45, 900, 7200, 150, 330},
                                            {1.65, 0.72, 2.1, 700, 4200, 80, 190},
                                            {2.25, 1.45, 2.6, 850, 5200, 170, 360}};
        const auto& v = table[c.mode];
        const double drive = c.drive, toneKnob = c.tone, mix = c.mix;
        // Example: drive 0.82 gives d = 0.35 + 1.85 x 0.6724, about 1.594.
        const auto d = 0.35 + 1.85 * drive * drive;
        const auto bias = std::clamp((0.25 + 0.7 * drive) * v[1], 0.1, 0.95);
        // Fold is zero up to drive 0.5; mode 1 at drive 0.82 gives 0.32 x 2.1 x 1.45 = 0.9744.
        const auto fold = std::clamp(std::max(0.0, (drive - 0.5) * 2.1) * v[2], 0.0, 1.0);
        // Mode 1 at tone 0.55: 900 + 0.55 x 6300 = 4365 Hz, scaled by hiCut / 6500 and clamped to
        // 2 to 14 kHz.
        const auto toneHz = std::clamp((v[3] + toneKnob * (v[4] - v[3])) * c.hiCutHz / 6500.0, 2000.0, 14000.0);
        // Likewise scaled by tight / 140 Hz and clamped to 40 to 500 Hz: mode 3 at tone 1 and 320
        // Hz asks for 822.9 Hz and gets 500.
        const auto lowHz = std::clamp((v[5] + toneKnob * (v[6] - v[5])) * c.tightHz / 140.0, 40.0, 500.0);
        // cTone is the step of a one-pole lowpass, and cLow is the pole of the low cut's smoother.
        const auto cTone = 1.0 - std::exp(-twoPi * toneHz / rate), cLow = std::exp(-twoPi * lowHz / rate);

        Signal out = in;
        for (size_t ch = 0; ch < 2; ++ch)
            for (auto& sample : out[ch])
            {
                const double x = sample;
                auto p = x * dbToGain(c.gainDb) * v[0] * (1.0 + 4.6 * d);
                // The tracked lows are 92 % removed, which tightens the bottom before the shaper.
                low[ch] = (1.0 - cLow) * p + cLow * low[ch];
                p -= 0.92 * low[ch];
                auto t = std::tanh((1.5 + 8.5 * d) * std::tanh((2.0 + 8.0 * d) * p));
                const auto hard = std::clamp((1.6 + 6.0 * d) * p, -1.0, 1.0);
                // Modes 2 and 3 replace the soft curve with a single tanh offset by 0.12, which
                // makes the curve asymmetric.
                if (c.mode >= 2)
                    t = std::tanh((p + 0.12) * (2.0 + 7.0 * d));
                const auto folded = fold > 0.0 ? std::sin(t * (1.0 + 2.8 * fold) * M_PI) : t;
                // bias blends the soft curve with the hard clip, then fold trades up to 35 % of
                // that for the folded curve.
                auto y = ((1.0 - bias) * t + bias * hard) * (1.0 - 0.35 * fold) + 0.35 * fold * folded;
                if (c.mode == 1)
                    y = std::tanh(y * (1.25 + 1.7 * drive));
                else if (c.mode == 2)
                    y = std::clamp(y * (1.35 + 2.0 * drive), -1.0, 1.0);
                else if (c.mode == 3)
                    y = std::tanh((y + 0.22 * std::sin(twoPi * y)) * (1.8 + 2.7 * drive));
                // The tone lowpass keeps the lows; high is the remainder, boosted by presence and
                // scaled by the tone knob before a final tanh.
                tone[ch] += (y - tone[ch]) * cTone;
                const auto high = y - tone[ch];
                const auto z = std::tanh((1.0 + 0.5 * drive) *
                                         (tone[ch] + (1.15 * toneKnob + 0.2) * high * dbToGain(c.presenceDb)));
                // The output level applies only to the processed share; the dry input is mixed in
                // unscaled.
                sample = (float) (z * dbToGain(c.outputDb) * mix + x * (1.0 - mix));
            }

        // Hysteresis: the gate closes below 63 % of the open level, so at -58 dB it opens at about
        // 0.00126 and closes at about 0.00079.
        const auto openLevel = dbToGain(c.gateDb), closeLevel = 0.63 * openLevel;
        // The attack runs over 1.2 ms and the release over 20 ms of samples.
        const auto att = std::exp(-1.0 / (rate * 0.0012)), rel = std::exp(-1.0 / (rate * 0.02));
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            const double peak = std::max(std::abs((double) out[0][i]), std::abs((double) out[1][i]));
            const auto k = peak > envelope ? att : rel;
            envelope = k * envelope + (1.0 - k) * peak;
            if (open && envelope < closeLevel)
                open = false;
            else if (!open && envelope > openLevel)
                open = true;
            // The gain moves 12 % of the way to its target each sample, so a closed gate settles
            // at 0.1 rather than at silence.
            gain += ((open ? 1.0 : 0.1) - gain) * 0.12;
            for (size_t ch = 0; ch < 2; ++ch)
                out[ch][i] = (float) (out[ch][i] * gain);
        }
        return out;
    }

    static constexpr double twoPi = 2.0 * M_PI;
};

// Sets every pedal control, including enable, from one case.
void apply(StageHarness& harness, const PedalCase& c)
{
    harness.set("distEnable", 1.0f);
    harness.set("distMode", (float) c.mode);
    harness.set("distGainDb", c.gainDb);
    harness.set("distDrive", c.drive);
    harness.set("distTone", c.tone);
    harness.set("distMix", c.mix);
    harness.set("distOutputDb", c.outputDb);
    harness.set("distTightHz", c.tightHz);
    harness.set("distHiCutHz", c.hiCutHz);
    harness.set("distPresenceDb", c.presenceDb);
    harness.set("distGateDb", c.gateDb);
}

// A decaying note, then near-silence (the gate closes), then a quiet note.
Signal pedalInput()
{
    // The segments are samples 0 to 3999 decaying from 0.6, 4000 to 6999 silent, then 0.01 up to
    // sample 9600.
    return noiseSignal(9600, 1.0f,
                       [](int i)
                       {
                           if (i < 4000)
                               return 0.6f * std::exp(-i / 1500.0f);
                           if (i < 7000)
                               return 0.0f;
                           return 0.01f;
                       });
}

struct PedalAgainstReference : testing::TestWithParam<PedalCase>
{
};

TEST_P(PedalAgainstReference, WholeOutputMatchesTheFormulas)
{
    const auto& c = GetParam();
    StageHarness harness;
    apply(harness, c);
    DistortionPedal pedal;
    pedal.prepare({48000.0, 128, 2});
    const auto input = pedalInput();
    const auto output = runStage(pedal, harness, input);

    ReferencePedal reference;
    const auto expected = reference.run(input, c, StageHarness::rate);
    // The shaper's slopes (up to about 15 before the fold's sine) magnify single-precision rounding.
    EXPECT_LT(maxDifference(output, expected), 2e-3);
    // The reference's gate state must end where the stage's does after the quiet note.
    EXPECT_EQ(pedal.isGateOpen(), reference.open);
}

// Parameter values on their grids, so the reference uses them as written.
INSTANTIATE_TEST_SUITE_P(
    Voicings, PedalAgainstReference,
    testing::Values(
        PedalCase{"TightLowDrive", 0, 6.0f, 0.3f, 0.2f, 1.0f, 0.0f, 140.0f, 6500.0f, 0.0f, -58.0f},
        PedalCase{"TightFullDriveBrightCut", 0, 30.0f, 1.0f, 1.0f, 1.0f, -6.0f, 60.0f, 12000.0f, 6.0f, -70.0f},
        PedalCase{"BrutalDefaults", 1, 18.0f, 0.82f, 0.55f, 1.0f, 0.0f, 140.0f, 6500.0f, 2.0f, -58.0f},
        PedalCase{"BrutalHalfMix", 1, 24.0f, 0.5f, 0.0f, 0.5f, 3.0f, 320.0f, 2500.0f, -12.0f, -40.0f},
        PedalCase{"FuzzFullFold", 2, 18.0f, 1.0f, 0.7f, 1.0f, 0.0f, 100.0f, 8000.0f, 0.0f, -58.0f},
        PedalCase{"FuzzNoFold", 2, 12.0f, 0.45f, 0.3f, 0.8f, -3.0f, 200.0f, 5000.0f, 4.0f, -50.0f},
        PedalCase{"InsaneDefaults", 3, 18.0f, 0.82f, 0.55f, 1.0f, 0.0f, 140.0f, 6500.0f, 2.0f, -58.0f},
        PedalCase{"InsaneLowCutAtItsLimit", 3, 42.0f, 0.7f, 1.0f, 1.0f, -24.0f, 320.0f, 12000.0f, 12.0f, -30.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PedalSettings, FilterCornersAndFoldFromTheTables)
{
    struct Case
    {
        int mode;
        float drive, tone, tightHz, hiCutHz;
        float toneHz, lowCutHz, fold;
    };
    // Mode 0 at tone 1 and 12 kHz gives 7200 x 12000 / 6500 = 13292.3 Hz; mode 2 at tone 0 asks
    // for 269 Hz and 34.3 Hz, clamped to 2000 and 40.
    const Case cases[]{
        {1, 0.82f, 0.55f, 140.0f, 6500.0f, 4365.0f, 249.0f, 0.9744f}, // the defaults
        {0, 1.0f, 1.0f, 140.0f, 12000.0f, 13292.3f, 260.0f, 1.0f},    // under the 14 kHz limit
        {3, 1.0f, 1.0f, 320.0f, 6500.0f, 5200.0f, 500.0f, 1.0f},      // 823 Hz asked, 500 Hz given
        {2, 1.0f, 0.0f, 60.0f, 2500.0f, 2000.0f, 40.0f, 1.0f},        // both lower limits
        {2, 0.5f, 0.5f, 140.0f, 6500.0f, 2450.0f, 135.0f, 0.0f},      // no folding up to drive 0.5
    };
    for (const auto& c : cases)
    {
        StageHarness harness;
        apply(harness, {"", c.mode, 18.0f, c.drive, c.tone, 1.0f, 0.0f, c.tightHz, c.hiCutHz, 0.0f, -58.0f});
        // The snapshot is read after the controls are set and before settingsFor uses it.
        harness.snapshot.read();
        const auto s = DistortionPedal::settingsFor(harness.snapshot, 48000.0f);
        EXPECT_NEAR(s.toneHz, c.toneHz, 0.1f) << "mode " << c.mode;
        EXPECT_NEAR(s.lowCutHz, c.lowCutHz, 0.1f) << "mode " << c.mode;
        EXPECT_NEAR(s.fold, c.fold, 1e-4f) << "mode " << c.mode;
        EXPECT_NEAR(s.cTone, 1.0 - std::exp(-2.0 * M_PI * c.toneHz / 48000.0), 1e-5);
        EXPECT_NEAR(s.cLow, std::exp(-2.0 * M_PI * c.lowCutHz / 48000.0), 1e-5);
    }
}

TEST(PedalMix, ZeroMixPassesTheInputWhileTheOpenGateHoldsUnitGain)
{
    StageHarness harness;
    apply(harness, {"", 1, 18.0f, 0.82f, 0.55f, 0.0f, 0.0f, 140.0f, 6500.0f, 2.0f, -58.0f});
    DistortionPedal pedal;
    pedal.prepare({48000.0, 128, 2});
    const auto input = noiseSignal(2000, 0.3f, [](int) { return 1.0f; });
    // Mix 0 passes the input exactly because the open gate's gain stays exactly 1.
    EXPECT_EQ(runStage(pedal, harness, input), input);
}

TEST(PedalGate, SilenceClosesItAndLeavesTenPercent)
{
    StageHarness harness;
    apply(harness, {"", 0, 18.0f, 0.82f, 0.55f, 0.0f, 0.0f, 140.0f, 6500.0f, 2.0f, -58.0f});
    DistortionPedal pedal;
    pedal.prepare({48000.0, 128, 2});
    // A tenth of a second of silence drops the envelope below the close level and lets the gain
    // settle on 0.1.
    runStage(pedal, harness, makeSignal(4800, [](int, int) { return 0.0f; }));
    EXPECT_FALSE(pedal.isGateOpen());
    EXPECT_NEAR(pedal.getGateGain(), 0.1f, 1e-6f);

    // With mix 0 the pedal passes its input, so the gate alone shapes this probe: 10 % of it.
    const auto probe = runStage(pedal, harness, makeSignal(1, [](int, int) { return 1e-4f; }));
    EXPECT_NEAR(probe[0][0], 1e-5f, 1e-8f);

    // reset reopens the gate at unit gain.
    pedal.reset();
    EXPECT_TRUE(pedal.isGateOpen());
    EXPECT_EQ(pedal.getGateGain(), 1.0f);
}

TEST(PedalSwitch, OffLeavesTheSignalAndTheStateUntouched)
{
    const PedalCase c{"", 1, 18.0f, 0.82f, 0.55f, 1.0f, 0.0f, 140.0f, 6500.0f, 2.0f, -58.0f};
    const auto input = pedalInput();
    // 4480 is 35 blocks of 128, the block size given to prepare, so the second half starts on a
    // block boundary.
    const auto half = (size_t) 4480; // a multiple of 128
    Signal first(2), second(2);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        first[ch].assign(input[ch].begin(), input[ch].begin() + (long) half);
        second[ch].assign(input[ch].begin() + (long) half, input[ch].end());
    }

    StageHarness harness;
    apply(harness, c);
    DistortionPedal pedal;
    pedal.prepare({48000.0, 128, 2});
    auto out1 = runStage(pedal, harness, first);
    harness.set("distEnable", 0.0f);
    // The whole input passes while the pedal is off and must come back unchanged.
    EXPECT_EQ(runStage(pedal, harness, input), input);
    harness.set("distEnable", 1.0f);
    auto out2 = runStage(pedal, harness, second);

    // On again, it continues from where it stopped: the same as one uninterrupted run.
    ReferencePedal reference;
    const auto expected = reference.run(input, c, StageHarness::rate);
    for (size_t ch = 0; ch < 2; ++ch)
        out1[ch].insert(out1[ch].end(), out2[ch].begin(), out2[ch].end());
    // The joined halves must match one uninterrupted reference run, so nothing may advance while
    // the pedal is off.
    EXPECT_LT(maxDifference(out1, expected), 2e-3);
}
} // namespace
