#include "processor/stages/Phaser.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
// Four first-order all-pass sections with one shared coefficient and the last section's previous
// output fed back, in double precision (the LFO phase follows the float recurrence).
Signal referencePhaser(const Signal& input, double sr, float rate, double depth, double feedback, double mix,
                       int channels)
{
    Signal output = input;
    double state[2][4]{}, last[2]{};
    float phase = 0.0f;
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        phase = nextPhase(phase, rate, (float) sr);
        const double fc = 200.0 + 3800.0 * depth * (0.5 + 0.5 * std::sin((double) phase));
        const double t = std::tan(juce::MathConstants<double>::pi * fc / sr);
        const double a = (t - 1.0) / (t + 1.0);
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = input[(size_t) ch][i];
            double in = x + feedback * last[ch];
            for (auto& s : state[ch])
            {
                const double y = a * in + s;
                s = in - a * y;
                in = y;
            }
            last[ch] = in;
            output[(size_t) ch][i] = (float) ((1.0 - mix) * x + mix * in);
        }
    }
    return output;
}

struct PhaserCase
{
    double rate;
    float lfoRate, depth, feedback, mix;
    int channels;
};

Signal runPhaser(const PhaserCase& c, const Signal& input)
{
    StageBench bench;
    bench.sampleRate = c.rate;
    bench.channels = c.channels;
    bench.set("phaserEnable", 1.0f)
        .set("phaserRate", c.lfoRate)
        .set("phaserDepth", c.depth)
        .set("phaserFeedback", c.feedback)
        .set("phaserMix", c.mix);
    Phaser phaser;
    phaser.prepare(bench.spec());
    return bench.run(phaser, input);
}

TEST(Phaser, MatchesItsDefinition)
{
    const PhaserCase cases[]{
        {48000.0, 0.5f, 0.6f, 0.3f, 0.5f, 2},
        {44100.0, 5.0f, 1.0f, 0.95f, 1.0f, 2},
        {192000.0, 0.05f, 1.0f, 0.0f, 0.8f, 2},
        {96000.0, 2.0f, 0.3f, 0.7f, 0.4f, 1},
    };
    const auto input = noise(20000);

    for (const auto& c : cases)
    {
        const auto output = runPhaser(c, input);
        const auto expected = referencePhaser(input, c.rate, c.lfoRate, c.depth, c.feedback, c.mix, c.channels);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT(maxDifference(output, expected, ch), 2e-4) << "rate " << c.rate << " channel " << ch;
        if (c.channels == 1)
        {
            EXPECT_EQ(output[1], input[1]);
        }
    }
}

// Depth 0 holds the all-pass corner at 200 Hz: the LFO rate then changes nothing, and with the
// mix at 0 the stage is the identity.
TEST(Phaser, DepthZeroHoldsTheCornerAt200Hz)
{
    const auto input = noise(8000);
    const auto slow = runPhaser({48000.0, 0.05f, 0.0f, 0.5f, 0.6f, 2}, input);
    const auto fast = runPhaser({48000.0, 5.0f, 0.0f, 0.5f, 0.6f, 2}, input);
    EXPECT_EQ(slow, fast);
    const auto expected = referencePhaser(input, 48000.0, 0.05f, 0.0, 0.5, 0.6, 2);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(maxDifference(slow, expected, ch), 1e-4);

    EXPECT_EQ(runPhaser({48000.0, 5.0f, 0.0f, 0.5f, 0.0f, 2}, input), input);
}
// The lowest corner makes the all-pass coefficient nearly -1, where each section's internal state
// carries almost twice its input; with the highest feedback and a constant input the loop still
// settles, at the all-pass loop's DC gain of 1 / (1 - feedback).
TEST(Phaser, HighestFeedbackSettlesAtTheLowestCorner)
{
    for (double rate : {44100.0, 192000.0})
    {
        const auto input = signalOf((int) rate, [](int, int) { return 1.0f; });
        const auto output = runPhaser({rate, 0.05f, 0.0f, 0.95f, 1.0f, 2}, input);
        for (const auto& channel : output)
        {
            for (auto y : channel)
                ASSERT_TRUE(std::isfinite(y) && std::abs(y) <= 20.0f + 1e-3f) << rate;
            EXPECT_NEAR(channel.back(), 20.0f, 0.05f) << rate;
        }
    }
}
} // namespace
