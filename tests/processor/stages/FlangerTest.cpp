/*
 * Checks the flanger stage against a double-precision model. It tests the static delay-in-samples
 * function over a full LFO turn at five sample rates, and runs noise through the stage for several
 * rate, depth, feedback and mix settings in stereo and mono. An impulse test shows the feedback
 * loop's length and sign through its returns. Each run sets parameters on a StageBench and calls
 * prepare with the bench's spec before running.
 */
#include "processor/stages/Flanger.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
TEST(Flanger, DelaySweepsFromOneToOnePlusFiveDepthMilliseconds)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (float depth : {0.0f, 0.5f, 1.0f})
        {
            float shortest = 1e9f, longest = 0.0f;
            // k runs from 0 to 3600 in 0.1-degree steps, one full turn, so the sine reaches
            // exactly 1 and -1 (at k = 900 and 2700) and both ends of the sweep are sampled.
            for (int k = 0; k <= 3600; ++k)
            {
                const auto d = Flanger::delayInSamples(
                    std::sin((float) k * 0.1f * juce::MathConstants<float>::pi / 180.0f), depth, (float) rate);
                shortest = std::min(shortest, d);
                longest = std::max(longest, d);
            }
            // The tolerance is 1e-6 of the rate in samples, which is 0.048 samples at 48 kHz.
            EXPECT_NEAR(shortest, 0.001 * rate, 1e-3 * rate * 1e-3) << rate;
            EXPECT_NEAR(longest, (1.0 + 5.0 * depth) * 0.001 * rate, 1e-3 * rate * 1e-3) << rate;
            // The widest case, depth 1 at 192 kHz, needs 6 ms, or 1152 samples, of delay.
            EXPECT_LT(longest, (float) Flanger::capacity) << rate;
        }
}

// For each sample the phase is advanced first. Each channel then pushes its input plus feedback
// times its previous wet sample and reads at the current delay. lines and last hold two entries,
// so channels can be at most 2.
Signal referenceFlanger(const Signal& input, double sr, float rate, double depth, double feedback, double mix,
                        int channels)
{
    Signal output = input;
    ReferenceLine lines[2];
    double last[2]{};
    float phase = 0.0f;
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        phase = nextPhase(phase, rate, (float) sr);
        // Depth 0.5 at 48 kHz sweeps from 48 to 168 samples, and the max keeps the delay at one
        // sample or more.
        const double d = std::max(1.0, (1.0 + 5.0 * depth * (0.5 + 0.5 * std::sin((double) phase))) * 0.001 * sr);
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = input[(size_t) ch][i];
            lines[ch].push(x + feedback * last[ch]);
            last[ch] = lines[ch].read(d);
            output[(size_t) ch][i] = (float) ((1.0 - mix) * x + mix * last[ch]);
        }
    }
    return output;
}

TEST(Flanger, MatchesItsDefinitionWithPositiveAndNegativeFeedback)
{
    struct Case
    {
        double rate;
        float lfoRate, depth, feedback, mix;
        int channels;
    };
    const Case cases[]{
        {48000.0, 0.3f, 0.5f, 0.3f, 0.5f, 2},    {44100.0, 5.0f, 1.0f, 0.95f, 1.0f, 2},
        {96000.0, 0.05f, 1.0f, -0.95f, 0.7f, 2}, {192000.0, 2.0f, 0.2f, -0.5f, 0.4f, 2},
        {48000.0, 1.0f, 0.7f, 0.6f, 0.5f, 1},
    };

    for (const auto& c : cases)
    {
        StageBench bench;
        bench.sampleRate = c.rate;
        bench.channels = c.channels;
        bench.set("flangerEnable", 1.0f)
            .set("flangerRate", c.lfoRate)
            .set("flangerDepth", c.depth)
            .set("flangerFeedback", c.feedback)
            .set("flangerMix", c.mix);
        Flanger flanger;
        flanger.prepare(bench.spec());

        const auto input = noise(20000);
        const auto output = bench.run(flanger, input);
        const auto expected = referenceFlanger(input, c.rate, c.lfoRate, c.depth, c.feedback, c.mix, c.channels);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT(maxDifference(output, expected, ch), 5e-4) << "rate " << c.rate << " channel " << ch;
        // With one channel the stage must leave channel 1 untouched, bit for bit.
        if (c.channels == 1)
        {
            EXPECT_EQ(output[1], input[1]);
        }
    }
}

// Depth 0 holds the delay at 1 ms (48 samples). The fed-back sample is the previous sample's
// delay output, so an impulse first returns after 48 samples and then every 49, each pass
// multiplied by the feedback: -0.95 flips its sign on every return.
TEST(Flanger, NegativeFeedbackInvertsEachReturn)
{
    StageBench bench;
    bench.set("flangerEnable", 1.0f).set("flangerDepth", 0.0f).set("flangerFeedback", -0.95f).set("flangerMix", 1.0f);
    Flanger flanger;
    flanger.prepare(bench.spec());
    const auto output = bench.run(flanger, impulse(48 + 49 * 8));

    for (size_t i = 0; i < output[0].size(); ++i)
    {
        // pass counts round trips: i = 48 is pass 0 (expects 1), i = 97 is pass 1 (expects -0.95),
        // and any other i expects silence.
        const auto pass = i >= 48 && (i - 48) % 49 == 0 ? (int) ((i - 48) / 49) : -1;
        const auto expected = pass >= 0 ? std::pow(-0.95, (double) pass) : 0.0;
        ASSERT_NEAR(output[0][i], expected, 1e-4) << i;
        ASSERT_NEAR(output[1][i], expected, 1e-4) << i;
    }
}
} // namespace
