/*
 * Checks the reverb stage against juce::dsp::Reverb. ReverbRun sets the stage's parameters in a
 * bench's tree, prepares the stage, and runs signals through it in 128-sample sub-blocks. The
 * tests cover four things: a zero mix returns the input bit for bit, the pre-delay shifts only the
 * wet part, the pre-delay line is sized at two rates, and an impulse tail stays finite and loses
 * energy each second.
 */
#include "processor/stages/ReverbStage.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
// Defaults for one run. A mix of 0.75 leaves the dry part at 0.25, which is the factor the
// pre-delay test multiplies the input by.
struct ReverbSettings
{
    double rate = 48000.0;
    float mix = 0.75f, room = 0.8f, damping = 0.3f, width = 0.7f, preDelayMs = 0.0f;
    int channels = 2;
};

struct ReverbRun
{
    StageBench bench;
    ReverbStage reverb;

    explicit ReverbRun(const ReverbSettings& s)
    {
        bench.sampleRate = s.rate;
        bench.channels = s.channels;
        bench.set("reverbMix", s.mix)
            .set("reverbRoomSize", s.room)
            .set("reverbDamping", s.damping)
            .set("reverbWidth", s.width)
            .set("reverbPreDelayMs", s.preDelayMs);
        // All parameters are set before prepare, and prepare is handed the snapshot that already
        // holds them.
        reverb.prepare(bench.spec(), bench.snapshot);
    }

    Signal run(const Signal& input) { return bench.run(reverb, input); }
};

TEST(ReverbStage, MixZeroIsTheIdentityFromTheFirstSample)
{
    for (int channels : {1, 2})
    {
        ReverbSettings s;
        s.mix = 0.0f;
        // The pre-delay is non-zero, yet with mix 0 nothing may be delayed or altered, in mono or
        // in stereo.
        s.preDelayMs = 50.0f;
        s.channels = channels;
        ReverbRun reverb(s);
        const auto input = noise(6000);
        EXPECT_EQ(reverb.run(input), input) << channels << " channels";
    }
}

// The output is the dry input at (1 - mix) plus the framework's reverb (wet at mix, dry 0) of
// the input delayed by the pre-delay, a whole number of samples here.
TEST(ReverbStage, PreDelayMovesOnlyTheReverberatedPart)
{
    struct Case
    {
        double rate;
        float preDelayMs;
        int preDelaySamples, channels;
    };
    // preDelaySamples is rate x ms / 1000 and comes out whole in every case: 48000 x 0.1 = 4800,
    // 44100 x 0.05 = 2205, 32000 x 0.0125 = 400.
    const Case cases[]{
        {48000.0, 100.0f, 4800, 2}, {44100.0, 50.0f, 2205, 2},    {32000.0, 12.5f, 400, 1},
        {96000.0, 0.0f, 0, 2},      {192000.0, 100.0f, 19200, 2},
    };

    for (const auto& c : cases)
    {
        ReverbSettings s;
        s.rate = c.rate;
        s.preDelayMs = c.preDelayMs;
        s.channels = c.channels;
        ReverbRun stage(s);

        // Noise is kept only for the first 300 samples. The 6000 samples past the delay leave room
        // to compare the reverb of that burst once the delayed copy starts.
        const auto length = c.preDelaySamples + 6000;
        auto input = noise(length, 0.5f, 3);
        for (auto& channel : input)
            std::fill(channel.begin() + 300, channel.end(), 0.0f);
        const auto output = stage.run(input);

        juce::dsp::Reverb reference;
        juce::dsp::Reverb::Parameters parameters;
        parameters.roomSize = s.room;
        parameters.damping = s.damping;
        parameters.wetLevel = s.mix;
        parameters.dryLevel = 0.0f;
        parameters.width = s.width;
        reference.setParameters(parameters);
        reference.prepare({c.rate, 128, (juce::uint32) c.channels});
        juce::AudioBuffer<float> wet(c.channels, length);
        wet.clear();
        for (int ch = 0; ch < c.channels; ++ch)
            wet.copyFrom(ch, c.preDelaySamples, input[(size_t) ch].data(), length - c.preDelaySamples);
        juce::dsp::AudioBlock<float> block(wet);
        reference.process(juce::dsp::ProcessContextReplacing<float>(block));

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto expected = wet.getSample(ch, i) + 0.25f * input[(size_t) ch][(size_t) i];
                ASSERT_NEAR(output[(size_t) ch][(size_t) i], expected, 1e-6f)
                    << "rate " << c.rate << " channel " << ch << " sample " << i;
            }
    }
}

TEST(ReverbStage, PreDelayIsHeldAtTheLinesMaximum)
{
    for (double rate : {32000.0, 192000.0})
    {
        ReverbSettings s;
        s.rate = rate;
        s.preDelayMs = 100.0f;
        ReverbRun stage(s);
        // For a 100 ms setting at both rates the line holds 120 ms: 3840 samples at 32 kHz and
        // 23040 at 192 kHz.
        EXPECT_EQ(stage.reverb.getMaximumPreDelaySamples(), (int) (rate * 0.12));
    }
}

TEST(ReverbStage, TheTailIsFiniteAndDecays)
{
    ReverbSettings s;
    s.room = 1.0f;
    s.damping = 0.0f;
    s.width = 1.0f;
    ReverbRun stage(s);
    const auto output = stage.run(impulse(48000 * 8));

    std::vector<double> energy(8, 0.0);
    for (const auto& channel : output)
        for (size_t i = 0; i < channel.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(channel[i])) << i;
            energy[i / 48000] += (double) channel[i] * channel[i];
        }
    // Second 0 holds the dry impulse at sample 0, so the strict decrease is only checked from
    // second 2 against second 1 onward.
    for (size_t second = 2; second < energy.size(); ++second)
        EXPECT_LT(energy[second], energy[second - 1]) << "second " << second;
    EXPECT_GT(energy[1], 0.0);
    EXPECT_LT(energy[7], 0.1 * energy[1]);
}
} // namespace
