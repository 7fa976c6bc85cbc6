/*
 * Checks the chorus stage two ways: its delay law, sampled over a whole LFO cycle at five rates,
 * and its whole output against a double-precision reference built from the same definition. The
 * reference steps the LFO phase with the same nextPhase recurrence and runs each channel through
 * its own ReferenceLine. Each StageBench gets its settings before the Chorus is prepared and run
 * on noise.
 */
#include "processor/stages/Chorus.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
TEST(Chorus, DelaySwingsAroundFiveMillisecondsNeverBelowOneSample)
{
    struct Case
    {
        float depth;
        // At depth 1 the swing is 5 ± 7 ms, so the shortest is -2 ms before flooring; at 48 kHz
        // that is -96 samples, raised to 1.
        double shortestMs, longestMs; // before the one-sample floor
    };
    const Case cases[]{{1.0f, -2.0, 12.0}, {0.5f, 1.5, 8.5}, {0.0f, 5.0, 5.0}};

    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (const auto& c : cases)
        {
            float shortest = 1e9f, longest = 0.0f;
            // k runs from 0 to 3600 in tenths of a degree, one full LFO cycle, so sin reaches +1
            // at k = 900 and -1 at k = 2700.
            for (int k = 0; k <= 3600; ++k)
            {
                const auto d = Chorus::delayInSamples(
                    std::sin((float) k * 0.1f * juce::MathConstants<float>::pi / 180.0f), c.depth, (float) rate);
                shortest = std::min(shortest, d);
                longest = std::max(longest, d);
            }
            // The tolerance is one microsecond's worth of samples at each rate.
            EXPECT_NEAR(shortest, std::max(1.0, c.shortestMs * 0.001 * rate), 1e-3 * rate * 1e-3) << rate;
            EXPECT_NEAR(longest, c.longestMs * 0.001 * rate, 1e-3 * rate * 1e-3) << rate;
            // The longest delay, 12 ms, is 2304 samples at 192 kHz and must still fit the line.
            EXPECT_LT(longest, (float) Chorus::capacity) << rate;
        }
}

// The chorus from its definition in double precision (the LFO phase follows the float
// recurrence, as the stage's does).
Signal referenceChorus(const Signal& input, double sr, float rate, double depth, double mix, int channels)
{
    // Starting from a copy leaves channel 1 equal to the input when only one channel is processed.
    Signal output = input;
    ReferenceLine lines[2];
    float phase = 0.0f;
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        phase = nextPhase(phase, rate, (float) sr);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Channel 1 reads the LFO a quarter cycle later than channel 0.
            const double lfo = std::sin((double) phase + (ch == 0 ? 0.0 : juce::MathConstants<double>::halfPi));
            // Example: depth 0.5 with the LFO at 1 and 48 kHz gives 8.5 ms, which is 408 samples.
            const double d = std::max(1.0, (lfo * 7.0 * depth + 5.0) * 0.001 * sr);
            const double x = input[(size_t) ch][i];
            lines[ch].push(x);
            output[(size_t) ch][i] = (float) ((1.0 - mix) * x + mix * lines[ch].read(d));
        }
    }
    return output;
}

TEST(Chorus, MatchesItsDefinitionOnBothSidesAQuarterCycleApart)
{
    struct Case
    {
        double rate;
        float lfoRate, depth, mix;
        int channels;
    };
    const Case cases[]{
        {48000.0, 1.2f, 0.5f, 0.5f, 2},  {44100.0, 6.0f, 1.0f, 1.0f, 2}, {96000.0, 0.1f, 0.8f, 0.3f, 2},
        {192000.0, 3.0f, 1.0f, 0.7f, 2}, {48000.0, 2.0f, 1.0f, 0.6f, 1},
    };

    for (const auto& c : cases)
    {
        StageBench bench;
        bench.sampleRate = c.rate;
        bench.channels = c.channels;
        bench.set("chorusEnable", 1.0f)
            .set("chorusRate", c.lfoRate)
            .set("chorusDepth", c.depth)
            .set("chorusMix", c.mix);
        Chorus chorus;
        chorus.prepare(bench.spec());

        const auto input = noise(20000);
        const auto output = bench.run(chorus, input);
        const auto expected = referenceChorus(input, c.rate, c.lfoRate, c.depth, c.mix, c.channels);
        // Both channels are compared even in the mono case, where channel 1 must equal the
        // untouched input.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT(maxDifference(output, expected, ch), 5e-4) << "rate " << c.rate << " channel " << ch;
        if (c.channels == 1)
        {
            EXPECT_EQ(output[1], input[1]);
        }
    }
}
} // namespace
