// The two-tap pitch shifter: an octave up doubles a sine's frequency, an octave down halves it
// (measured on the output); within 0.01 semitone of 0 the signal passes untouched.
#include "processor/stages/PitchShifter.h"

#include "StageRunner.h"

using namespace orvel::test;

namespace
{
// The frequency between lo and hi (1 Hz steps) with the largest component in x[from, to).
double dominantFrequency(const std::vector<float>& x, double lo, double hi, int from, int to)
{
    double best = lo, bestAmplitude = -1.0;
    for (double hz = lo; hz <= hi; hz += 1.0)
        if (const auto a = amplitudeAt(x, hz, 48000.0, from, to); a > bestAmplitude)
        {
            bestAmplitude = a;
            best = hz;
        }
    return best;
}

TEST(PitchShifter, AnOctaveUpOrDownDoublesOrHalvesTheFrequency)
{
    // 468.75 Hz fits 10 whole cycles into the taps' 1024-sample spacing, so the two taps carry the
    // shifted tone in phase and the crossfade adds no sidebands that could outweigh it.
    constexpr double input = 468.75;
    for (const auto& [semitones, expected] : {std::pair{12.0f, 2.0 * input}, std::pair{-12.0f, 0.5 * input},
                                              std::pair{7.0f, input * std::pow(2.0, 7.0 / 12.0)}})
    {
        StageRunner harness;
        harness.set("pitchShiftSemi", semitones);
        PitchShifter stage;
        stage.prepare(harness.spec());
        const auto output = harness.run(stage, sine(input, 48000.0, 48000));
        EXPECT_NEAR(dominantFrequency(output[0], 100.0, 1500.0, 8000, 48000), expected, 1.0) << semitones;
        EXPECT_NEAR(dominantFrequency(output[1], 100.0, 1500.0, 8000, 48000), expected, 1.0) << semitones;
    }
}

TEST(PitchShifter, WithinAHundredthOfASemitoneTheSignalPassesUntouched)
{
    for (const float semitones : {0.0f, 0.005f, -0.01f})
    {
        StageRunner harness;
        harness.setRaw("pitchShiftSemi", semitones);
        PitchShifter stage;
        stage.prepare(harness.spec());
        const auto input = sine(440.0, 48000.0, 3000);
        EXPECT_EQ(harness.run(stage, input), input) << semitones;
    }
}

TEST(PitchShifter, TapsReadTheRingBehindTheWriter)
{
    StageRunner harness;
    PitchShifter stage;
    stage.prepare(harness.spec());
    // 300 samples of a ramp; the writer then stands at 300, so delay d reads sample 300 - d.
    const auto input = makeSignal(300, [](int, int i) { return (float) i; });
    harness.run(stage, input);
    EXPECT_FLOAT_EQ(stage.readPitchShiftTap(0, 1.0), 299.0f);
    EXPECT_FLOAT_EQ(stage.readPitchShiftTap(1, 32.25), 267.75f);
    EXPECT_FLOAT_EQ(stage.readPitchShiftTap(0, 400.0), 0.0f) << "before the first sample the ring is zero";
}
} // namespace
