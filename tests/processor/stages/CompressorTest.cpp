/*
 * Tests the compressor against a double-precision reference of its formulas, then its static
 * curve, the time-constant helper, the bypass paths and the envelope's persistence. The reference
 * tracks one peak envelope shared by both channels, applies the dB gain law above the threshold,
 * and mixes make-up only into the compressed share. Parameterized cases set every control on a
 * StageHarness before runStage drives the prepared stage, and the reference reads back the values
 * the harness holds.
 */
#include "processor/stages/Compressor.h"

#include "StageTestSupport.h"
#include "processor/stages/StageMath.h"

using namespace orvel::test;

namespace
{
struct CompressorSettings
{
    const char* name;
    float thresholdDb, ratio, attackMs, releaseMs, makeupDb, mix;
};

// Gives each parameterized case its readable name in the test output.
void PrintTo(const CompressorSettings& s, std::ostream* os)
{
    *os << s.name;
}

// The compressor in double precision: one peak envelope over both channels, the static curve in
// dB, make-up on the compressed share only.
Signal referenceCompressor(const Signal& in, double thresholdDb, double ratio, double attackMs, double releaseMs,
                           double makeupDb, double mix, double rate)
{
    Signal out = in;
    const auto att = timeCoefficient(attackMs, rate), rel = timeCoefficient(releaseMs, rate);
    const auto threshold = dbToGain(thresholdDb), makeup = dbToGain(makeupDb);
    double envelope = 0.0;
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        // The louder of the two channels drives the envelope, so both channels are turned down by
        // the same gain.
        const double peak = std::max(std::abs((double) in[0][i]), std::abs((double) in[1][i]));
        // Rising peaks use the attack coefficient and falling ones the release coefficient.
        const auto k = peak > envelope ? att : rel;
        envelope = k * envelope + (1.0 - k) * peak;
        double gain = 1.0;
        // The 1e-10 floor keeps log10 away from zero.
        if (envelope > threshold && envelope > 1e-10)
            gain = dbToGain(-(1.0 - 1.0 / ratio) * (20.0 * std::log10(envelope) - thresholdDb));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const double x = in[ch][i];
            // The dry share keeps unity gain, and make-up scales only the compressed share.
            out[ch][i] = (float) ((1.0 - mix) * x + mix * x * gain * makeup);
        }
    }
    return out;
}

struct CompressorAgainstReference : testing::TestWithParam<CompressorSettings>
{
};

TEST_P(CompressorAgainstReference, WholeOutputMatchesTheFormulas)
{
    const auto& s = GetParam();
    StageHarness harness;
    harness.set("compEnable", 1.0f);
    harness.set("compThreshDb", s.thresholdDb);
    harness.set("compRatio", s.ratio);
    harness.set("compAttackMs", s.attackMs);
    harness.set("compReleaseMs", s.releaseMs);
    harness.set("compMakeupDb", s.makeupDb);
    harness.set("compMix", s.mix);

    // Loud bursts over a quiet bed: the envelope rises through the threshold and falls back.
    const auto input = noiseSignal(2400, 1.0f, [](int i) { return (i / 400) % 2 == 0 ? 0.9f : 0.02f; });
    Compressor compressor;
    compressor.prepare({48000.0, 128, 2});
    const auto output = runStage(compressor, harness, input);

    // The settings come from harness.held rather than from the case itself.
    const auto expected = referenceCompressor(
        input, harness.held("compThreshDb"), harness.held("compRatio"), harness.held("compAttackMs"),
        harness.held("compReleaseMs"), harness.held("compMakeupDb"), harness.held("compMix"), StageHarness::rate);
    EXPECT_LT(maxDifference(output, expected), 2e-5);
}

// RatioOne makes 1 - 1/ratio zero, so the gain stays 1 however loud the bursts are; an attack of
// 0.1 ms is 4.8 samples at 48 kHz.
INSTANTIATE_TEST_SUITE_P(
    Settings, CompressorAgainstReference,
    testing::Values(CompressorSettings{"Defaults", -18.0f, 4.0f, 10.0f, 120.0f, 0.0f, 1.0f},
                    CompressorSettings{"FastAttackUnderFiveSamples", -30.0f, 8.0f, 0.1f, 10.0f, 6.0f, 1.0f},
                    CompressorSettings{"HalfMixWithMakeup", -24.0f, 20.0f, 2.0f, 300.0f, 12.0f, 0.5f},
                    CompressorSettings{"RatioOne", -40.0f, 1.0f, 5.0f, 50.0f, 0.0f, 1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressorStaticCurve, SteadyZeroDecibelPeakAtRatioFourLosesThirteenAndAHalfDecibels)
{
    StageHarness harness;
    harness.set("compEnable", 1.0f);
    Compressor compressor;
    compressor.prepare({48000.0, 128, 2});

    // A steady peak of 1 (0 dB): once the envelope has settled the gain is -(1 - 1/4) x 18 dB.
    const auto output = runStage(compressor, harness, makeSignal(48000, [](int, int) { return 1.0f; }));
    // 10^(-13.5/20) is about 0.211; one second of steady input lets the envelope settle.
    EXPECT_NEAR(output[0].back(), std::pow(10.0f, -13.5f / 20.0f), 1e-4f);
    EXPECT_NEAR(output[1].back(), std::pow(10.0f, -13.5f / 20.0f), 1e-4f);

    EXPECT_FLOAT_EQ(Compressor::staticGain(1.0f, -18.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Compressor::staticGain(0.1f, -18.0f, 4.0f), 1.0f); // below the threshold
    // 0.5 is about -6.02 dB, which is 11.98 dB over the threshold; at ratio 20 the gain drops by
    // 0.95 of that, about 11.38 dB.
    EXPECT_NEAR(Compressor::staticGain(0.5f, -18.0f, 20.0f), (float) dbToGain(-0.95 * (20.0 * std::log10(0.5) + 18.0)),
                1e-6f);
}

TEST(TimeConstants, OneMillisecondsWorthOfSamplesMakeTheCoefficient)
{
    // 0.1 ms at 48 kHz is 4.8 samples, not under one: only times below 1/sr act as one sample.
    const std::tuple<float, float, double> cases[]{
        {0.1f, 48000.0f, std::exp(-1.0 / 4.8)},
        {10.0f, 48000.0f, std::exp(-1.0 / 480.0)},
        {0.01f, 48000.0f, std::exp(-1.0)},
        {0.0f, 44100.0f, std::exp(-1.0)},
        {120.0f, 96000.0f, std::exp(-1.0 / 11520.0)},
    };
    // 0.01 ms is 0.48 samples and 0 ms is none, so both give exp(-1); 120 ms at 96 kHz is 11520
    // samples.
    for (const auto& [ms, rate, expected] : cases)
        EXPECT_NEAR(StageMath::timeConstantCoefficient(ms, rate), expected, 1e-6) << ms << " ms at " << rate;
}

TEST(CompressorSwitch, OffOrMixZeroLeavesTheSignalUntouched)
{
    const auto input = noiseSignal(600, 1.0f, [](int) { return 1.0f; });
    // Both bypass paths must return the input bit for bit, even with 12 dB of make-up set.
    for (const auto& [enable, mix] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}})
    {
        StageHarness harness;
        harness.set("compEnable", enable);
        harness.set("compMix", mix);
        harness.set("compMakeupDb", 12.0f);
        Compressor compressor;
        compressor.prepare({48000.0, 128, 2});
        EXPECT_EQ(runStage(compressor, harness, input), input) << "enable " << enable << " mix " << mix;
    }
}

TEST(CompressorSwitch, EnvelopeIsKeptWhileOffAndOnlyInputChannelsAreTouched)
{
    StageHarness harness;
    harness.set("compEnable", 1.0f);
    harness.set("compReleaseMs", 500.0f);
    Compressor compressor;
    compressor.prepare({48000.0, 128, 2});
    runStage(compressor, harness, makeSignal(4800, [](int, int) { return 1.0f; }));

    harness.set("compEnable", 0.0f);
    // 4800 samples of silence pass while the compressor is off, and the envelope must not follow
    // them down.
    runStage(compressor, harness, makeSignal(4800, [](int, int) { return 0.0f; }));

    // Back on: the envelope still holds the loud level, so a quiet input is turned down at once.
    harness.set("compEnable", 1.0f);
    const auto quiet = runStage(compressor, harness, makeSignal(1, [](int, int) { return 0.05f; }), 1);
    // A settled 0 dB envelope at these defaults gives a gain of about 0.211, under the 0.3 bound.
    EXPECT_LT(quiet[0][0], 0.05f * 0.3f);
    EXPECT_EQ(quiet[1][0], 0.05f); // channel 1 is not an input channel here
}
} // namespace
