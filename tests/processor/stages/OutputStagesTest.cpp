// The measuring end of the chain: the limiter and its clip flag, the peak meters and the analysis
// block hand-over; each stage alone against its formulas, and through the processor where the
// driver's order matters.
#include "../ProcessorTestSupport.h"
#include "processor/stages/AnalysisFeed.h"
#include "processor/stages/LevelMeters.h"
#include "processor/stages/Limiter.h"

#include <cmath>

using namespace orvel::test;

namespace
{
// Owns a processor, a snapshot of its parameters and a chain context over that snapshot; the
// members are declared in that order because each one is built from the one before it.
struct StageRig
{
    explicit StageRig(std::vector<std::pair<const char*, float>> settings = {}, double rate = 48000.0)
    {
        // Every setting is written to the owning processor before the single snapshot.read(), so
        // the context the stages see carries these values.
        for (const auto& [id, value] : settings)
            setParameter(owner, id, value);
        snapshot.read();
        context.sampleRate = (float) rate;
        context.numInputs = context.numOutputs = 2;
    }

    // Runs a stage's process over `signal` in place, in sub-blocks of `block` samples.
    template <typename Stage> void run(Stage& stage, Signal& signal, int block = 128)
    {
        const auto length = (int) signal[0].size();
        juce::AudioBuffer<float> buffer(2, block);
        for (int start = 0; start < length; start += block)
        {
            // The buffer keeps `block` samples per channel, and numSamples tells the stage how
            // many are valid. Example: 1000 samples in sub-blocks of 128 give seven full
            // sub-blocks and a last one of 104, and only those 104 are copied in and back.
            const auto n = std::min(block, length - start);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, signal[(size_t) ch].data() + start, n);
            context.numSamples = n;
            stage.process(buffer, context);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, signal[(size_t) ch].data() + start);
        }
    }

    TarnAudioProcessor owner;
    ParameterSnapshot snapshot{owner.parameters};
    ChainContext context{snapshot};
};

Signal sine(int length, double frequency, double amplitude, double rate = 48000.0)
{
    // Channel 1 is offset by 0.3 rad, so the two channels differ and the per-sample peak over both
    // is not one channel's value.
    Signal s(2, std::vector<float>((size_t) length));
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < s[ch].size(); ++i)
            s[ch][i] = (float) (amplitude * std::sin(2.0 * M_PI * frequency * (double) i / rate + 0.3 * (double) ch));
    return s;
}

// The limiter from its formulas, in double precision.
Signal limitReference(const Signal& in, double thresholdDb, double rate)
{
    const double thr = thresholdDb > -100.0 ? std::pow(10.0, thresholdDb / 20.0) : 0.0;
    // One-pole release with an 80 ms time constant: at 48 kHz rel = exp(-1 / 3840), about 0.99974,
    // so the gain closes about 0.026 % of its distance to 1 per sample.
    const double rel = std::exp(-1.0 / (rate * 0.08));
    double gain = 1.0;
    Signal out = in;
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        const double peak = std::max(std::abs((double) in[0][i]), std::abs((double) in[1][i]));
        const double target = peak > thr ? thr / peak : 1.0;
        // Attack is instant: a gain above the target drops to it on the same sample. Otherwise it
        // rises towards 1 by (1 - rel) of the gap, which can carry it past a target lying just
        // above it.
        gain = gain > target ? target : gain + (1.0 - gain) * (1.0 - rel);
        gain = std::min(1.0, gain);
        for (size_t ch = 0; ch < 2; ++ch)
            out[ch][i] = (float) (in[ch][i] * gain);
    }
    return out;
}

TEST(Limiter, HoldsTheThresholdOnALoudSignalAndRaisesTheClipFlag)
{
    struct Row
    {
        float thresholdDb;
        double amplitude;
        bool clips;
    };
    // Each row expects the flag exactly when the amplitude exceeds the threshold: 1.0 over 0.501,
    // 4.0 over 0.251 and 2.0 over 1.0, while 0.5 stays under 0.966 at -0.3 dB.
    const Row table[]{{-6.0f, 1.0, true}, {-12.0f, 4.0, true}, {-0.3f, 0.5, false}, {0.0f, 2.0, true}};

    for (const auto& row : table)
    {
        StageRig rig({{"limiterEnabled", 1.0f}, {"limiterThreshDb", row.thresholdDb}});
        Limiter limiter;
        limiter.prepare({48000.0, 128, 2});
        auto signal = sine(9600, 220.0, row.amplitude);
        const auto expected = limitReference(signal, row.thresholdDb, 48000.0);
        rig.run(limiter, signal);

        // Over the threshold only by one sample's release: (1 - g)(1 - rel) / g at the held gain g.
        const auto thr = std::pow(10.0, row.thresholdDb / 20.0);
        const auto held = std::min(1.0, thr / row.amplitude);
        // Example: at -12 dB and amplitude 4, thr is about 0.251 and g about 0.0628, giving an
        // allowance near 1.0039. At -0.3 dB and amplitude 0.5, g is 1 and only the 1e-6 margin
        // remains.
        const auto allowance = 1.0 + (1.0 - held) * (1.0 - std::exp(-1.0 / (48000.0 * 0.08))) / held + 1e-6;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < signal[ch].size(); ++i)
            {
                ASSERT_NEAR(signal[ch][i], expected[ch][i], 1e-5) << row.thresholdDb << " dB, sample " << i;
                ASSERT_LE(std::abs(signal[ch][i]), thr * allowance) << row.thresholdDb << " dB, sample " << i;
            }
        EXPECT_EQ(limiter.getClipFlag().load(), row.clips) << row.thresholdDb << " dB";
    }

    // The worked example: -6 dB and a full-scale sine pull the gain to about 0.501 at once.
    StageRig rig({{"limiterEnabled", 1.0f}, {"limiterThreshDb", -6.0f}});
    Limiter limiter;
    limiter.prepare({48000.0, 128, 2});
    // One full-scale sample: the target is 10^(-6/20), about 0.50119, and the instant attack takes
    // the gain there on that sample.
    Signal peak(2, std::vector<float>(1, 1.0f));
    rig.run(limiter, peak);
    EXPECT_NEAR(limiter.getGain(), 0.501, 1e-3);
    EXPECT_TRUE(limiter.getClipFlag().load());
}

TEST(Limiter, OffPassesTheSignalAndClearsTheFlag)
{
    StageRig on({{"limiterEnabled", 1.0f}, {"limiterThreshDb", -12.0f}});
    Limiter limiter;
    limiter.prepare({48000.0, 128, 2});
    auto loud = sine(1000, 220.0, 1.0);
    on.run(limiter, loud);
    ASSERT_TRUE(limiter.getClipFlag().load());

    // The same limiter object is reused with a context whose snapshot has the limiter off, in
    // sub-blocks of 100 instead of 128. The output must equal the input bit for bit, and the flag
    // raised before must drop.
    StageRig off({{"limiterEnabled", 0.0f}, {"limiterThreshDb", -12.0f}});
    auto signal = sine(1000, 220.0, 1.0);
    off.run(limiter, signal, 100);
    EXPECT_EQ(signal, sine(1000, 220.0, 1.0));
    EXPECT_FALSE(limiter.getClipFlag().load());
}

TEST(Limiter, TheProcessorPublishesTheClipFlag)
{
    TarnAudioProcessor processor;
    setParameter(processor, "limiterThreshDb", -12.0f);
    // 12 dB of trim would take a full-scale sine to peaks near 3.98, far above the -12 dB
    // threshold of about 0.251.
    setParameter(processor, "inputTrimDb", 12.0f);
    processor.prepareToPlay(48000.0, 256);
    render(processor, sine(4800, 220.0, 1.0), 256);
    EXPECT_TRUE(processor.clipFlag.load());

    setParameter(processor, "limiterEnabled", 0.0f);
    render(processor, sine(256, 220.0, 1.0), 256);
    EXPECT_FALSE(processor.clipFlag.load());
}

TEST(LevelMeters, BlockPeakIsTheLargestMagnitudeOverTheChannels)
{
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    EXPECT_EQ(LevelMeters::getBlockPeak(buffer, 0, 2), 0.0f) << "a buffer marked cleared";
    buffer.setSample(0, 10, 0.25f);
    buffer.setSample(1, 63, -0.75f);
    // The last argument bounds the channels searched. With 2 it finds the -0.75 in channel 1 as
    // 0.75, with 1 it sees only the 0.25 in channel 0, and with 0 it searches nothing.
    EXPECT_EQ(LevelMeters::getBlockPeak(buffer, 0, 2), 0.75f);
    EXPECT_EQ(LevelMeters::getBlockPeak(buffer, 0, 1), 0.25f);
    EXPECT_EQ(LevelMeters::getBlockPeak(buffer, 0, 0), 0.0f);
    EXPECT_EQ(TarnAudioProcessor::getBlockPeak(buffer, 0, 2), 0.75f);
}

TEST(LevelMeters, MetersHoldTheSubBlockPeakAndFallByTheFactorPerSubBlock)
{
    StageRig rig;
    LevelMeters meters;
    const auto measure = [&](const std::vector<float>& left, const std::vector<float>& right)
    {
        juce::AudioBuffer<float> buffer(2, (int) left.size());
        buffer.copyFrom(0, 0, left.data(), (int) left.size());
        buffer.copyFrom(1, 0, right.data(), (int) right.size());
        rig.context.numSamples = (int) left.size();
        meters.measureInput(buffer, rig.context);
        meters.measureOutput(buffer, rig.context);
    };

    measure({0.1f, -0.6f, 0.2f}, {0.3f, 0.0f, -0.4f});
    EXPECT_FLOAT_EQ(meters.getInputPeak(), 0.6f);
    EXPECT_FLOAT_EQ(meters.getOutputPeak(), 0.6f);

    double expected = 0.6;
    // Each quiet sub-block peaks at 0.01, below the falling value, so the meters decay through
    // 0.552, 0.508, 0.467, 0.430 and 0.395.
    for (int k = 0; k < 5; ++k)
    {
        measure({0.0f, 0.01f}, {0.0f, 0.0f});
        expected *= 0.92;
        EXPECT_NEAR(meters.getInputPeak(), expected, 1e-6) << k;
        EXPECT_NEAR(meters.getOutputPeak(), expected, 1e-6) << k;
    }

    // A louder sub-block replaces the falling value at once.
    measure({0.0f}, {0.9f});
    EXPECT_FLOAT_EQ(meters.getInputPeak(), 0.9f);
    EXPECT_FLOAT_EQ(meters.getOutputPeak(), 0.9f);
}

TEST(LevelMeters, TheProcessorMetersItsInputAndOutputAndReleaseZeroesThem)
{
    // A burst, then silence: both meters follow max(previous x 0.92, sub-block peak) over their
    // own signal (the input as it arrives, the output after the bypass crossfade).
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    // 1280 samples make ten 128-sample sub-blocks; the sine is silenced from sample 600, and a
    // -0.8 spike sits in sub-block 3 of channel 1.
    auto input = sine(1280, 440.0, 0.5);
    for (auto& channel : input)
        std::fill(channel.begin() + 600, channel.end(), 0.0f);
    input[1][500] = -0.8f;
    const auto output = render(processor, input, 128);

    // Mirrors the meter rule and assumes a length that is a whole number of 128-sample sub-blocks.
    // For the input, the peak is 0.8 at sub-block 3, and six falls by 0.92 then give about 0.485.
    const auto meter = [](const Signal& signal)
    {
        double peak = 0.0;
        for (size_t start = 0; start < signal[0].size(); start += 128)
        {
            double blockPeak = 0.0;
            for (const auto& channel : signal)
                for (size_t i = start; i < start + 128; ++i)
                    blockPeak = std::max(blockPeak, (double) std::abs(channel[i]));
            peak = std::max(peak * 0.92, blockPeak);
        }
        return peak;
    };
    EXPECT_NEAR(processor.getInputPeak(), meter(input), 1e-6);
    EXPECT_NEAR(processor.getOutputPeak(), meter(output), 1e-6);
    EXPECT_GT(processor.getOutputPeak(), 0.01f);

    processor.releaseResources();
    EXPECT_EQ(processor.getInputPeak(), 0.0f);
    EXPECT_EQ(processor.getOutputPeak(), 0.0f);
}

TEST(AnalysisFeed, HandsOverAFullBlockOnlyWhenTheReaderTookThePrevious)
{
    StageRig rig;
    AnalysisFeed feed;
    feed.prepare({48000.0, 128, 2});
    auto ramp = makeSignal(3000, [](int, int i) { return (float) i; });

    // 600 samples: the first 512 fill the block; the rest are dropped while it waits.
    Signal first(2);
    for (size_t ch = 0; ch < 2; ++ch)
        first[ch].assign(ramp[ch].begin(), ramp[ch].begin() + 600);
    // In sub-blocks of 100, samples 0 to 511 arrive over six sub-blocks; the sixth supplies only
    // 500 to 511, and its remaining 88 samples are dropped.
    rig.run(feed, first, 100);
    ASSERT_EQ(feed.getReadyFlag().load(), 1);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(feed.getBlock()[(size_t) i], (float) i);
    EXPECT_EQ(first[0], std::vector<float>(ramp[0].begin(), ramp[0].begin() + 600)) << "audio unchanged";

    // Not taken: nothing more is collected.
    Signal second(2);
    for (size_t ch = 0; ch < 2; ++ch)
        second[ch].assign(ramp[ch].begin() + 600, ramp[ch].begin() + 1200);
    rig.run(feed, second, 100);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(feed.getBlock()[(size_t) i], (float) i);

    // Taken: the next block is the 512 samples that follow, from the next sub-block on.
    feed.getReadyFlag().store(0);
    Signal third(2);
    for (size_t ch = 0; ch < 2; ++ch)
        third[ch].assign(ramp[ch].begin() + 1200, ramp[ch].begin() + 1800);
    rig.run(feed, third, 100);
    ASSERT_EQ(feed.getReadyFlag().load(), 1);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(feed.getBlock()[(size_t) i], (float) (1200 + i));
}

TEST(AnalysisFeed, TheProcessorHandsOverOutputChannelZero)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    // The first render of 2048 samples fills the block with output samples 0 to 511 of channel 0
    // and drops the rest while the flag stays 1.
    const auto output = render(processor, sine(2048, 330.0, 0.3), 128);
    ASSERT_EQ(processor.analysisReady.load(), 1);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(processor.analysisBlock[i], output[0][i]) << i;

    // After the flag is cleared, the next render's first 512 output samples form the new block.
    processor.analysisReady.store(0);
    const auto more = render(processor, sine(1024, 330.0, 0.3), 128);
    ASSERT_EQ(processor.analysisReady.load(), 1);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(processor.analysisBlock[i], more[0][i]) << i;
}
} // namespace
