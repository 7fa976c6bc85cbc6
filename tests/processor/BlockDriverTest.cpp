/*
 * Checks how the processor drives its chain through 128-sample sub-blocks. It covers how host
 * calls are split, that output does not depend on the host's block size, and that bypass gives the
 * input 128 samples late with a 10 ms glide. Bypass by the host and by the parameter must match
 * sample for sample, with no allocation. It also checks that out-of-range parameter values are
 * replaced before any stage sees them, the tempo fallbacks, silence when unprepared or on channels
 * outside the layout, and a model running in mono.
 */
#include "ProcessorTestSupport.h"
#include "processor/stages/ParameterSnapshot.h"

#include <cmath>
#include <limits>
#include <tuple>

using namespace orvel::test;

namespace
{
// Records every call of processBlock, the host's and the driver's own sub-block calls.
struct RecordingProcessor : TarnAudioProcessor
{
    struct Call
    {
        int samples, midiEvents;
        // Defaulted equality lets EXPECT_EQ compare whole vectors of calls.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

    // Because this is virtual, the driver's own per-sub-block calls come back through here, so the
    // host's call is recorded first and each sub-block after it.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        calls.push_back({buffer.getNumSamples(), midi.getNumEvents()});
        TarnAudioProcessor::processBlock(buffer, midi);
    }
    using TarnAudioProcessor::processBlock;
};

// Two sines per channel, with the channel shifting the phase and scaling the second frequency, so
// the channels differ; the peak stays at or below 0.65.
float testSignal(int ch, int i)
{
    return 0.45f * std::sin(0.031f * (float) i + (float) ch) + 0.2f * std::sin(0.0071f * (float) i * (float) (ch + 1));
}

TEST(BlockDriver, HostBlocksAreCutInto128SampleSubBlocksWithMidiInTheFirst)
{
    RecordingProcessor processor;
    processor.prepareToPlay(48000.0, 300);

    juce::AudioBuffer<float> buffer(2, 300);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int position : {0, 150, 299})
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64), position);

    processor.processBlock(buffer, midi);
    // 300 samples split into 128 + 128 + 44. Every MIDI event, even those at positions 150 and
    // 299, lands in the first sub-block, and the later ones get none.
    const std::vector<RecordingProcessor::Call> expected{{300, 3}, {128, 3}, {128, 0}, {44, 0}};
    EXPECT_EQ(processor.calls, expected);

    processor.calls.clear();
    juce::AudioBuffer<float> exact(2, 128);
    exact.clear();
    // A block of exactly 128 samples is processed in one call with no sub-block calls, and the
    // three events are still there because the MIDI buffer was never cleared.
    processor.processBlock(exact, midi);
    EXPECT_EQ(processor.calls, (std::vector<RecordingProcessor::Call>{{128, 3}}));
}

// Output must not depend on how the host cuts the stream, on either amplifier path.
struct BlockSizeInvariance : testing::TestWithParam<bool>
{
};

TEST_P(BlockSizeInvariance, OutputDoesNotDependOnTheHostBlockSize)
{
    const bool withModel = GetParam();
    // A three-tap linear model, so the model path has memory across sub-block edges as well as
    // gain.
    TempModelFile model(linearModel({0.6f, -0.25f, 0.1f}));
    const auto input = makeSignal(3000, testSignal);

    // Each block size gets a new processor with the same settings. The model is loaded before
    // prepareToPlay here, and waitForLoads must still finish.
    auto renderWithBlock = [&](int block)
    {
        TarnAudioProcessor processor;
        processor.skipToneStackAndCabinet(true); // the amplifier paths alone
        setParameter(processor, "oversamplingMode", 2.0f);
        setParameter(processor, "ampType", 2.0f);
        setParameter(processor, "drive", 3.0f);
        setParameter(processor, "namAutoMatch", 0.0f);
        if (withModel)
            processor.loadNamModel(pathOf(model));
        processor.prepareToPlay(48000.0, block);
        EXPECT_TRUE(waitForLoads(processor));
        EXPECT_EQ(processor.isNamModelLoaded(), withModel);
        return render(processor, input, block);
    };

    // The reference uses 128, the sub-block size. The other sizes are smaller, a non-multiple and
    // larger, and every sample must agree within 1e-6.
    const auto reference = renderWithBlock(128);
    for (int block : {1, 64, 300, 1024})
    {
        const auto output = renderWithBlock(block);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < reference[ch].size(); ++i)
                ASSERT_NEAR(output[ch][i], reference[ch][i], 1e-6f) << "block " << block << " ch " << ch << " i " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AmplifierPaths, BlockSizeInvariance, testing::Values(false, true));

TEST(BlockDriver, BypassGivesTheInputDelayedBy128SamplesBitForBit)
{
    TempModelFile model(linearModel({-1.0f}));
    TarnAudioProcessor processor;
    // Bypass is set before preparing and with a model and oversampling active, yet the comparison
    // is exact: zeros for the first 128 samples, then the untouched input.
    setParameter(processor, "globalBypass", 1.0f);
    setParameter(processor, "oversamplingMode", 1.0f);
    processor.loadNamModel(pathOf(model));
    processor.prepareToPlay(44100.0, 300);
    ASSERT_TRUE(waitForLoads(processor));

    const auto input = makeSignal(2000, testSignal);
    const auto output = render(processor, input, 300);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < output[ch].size(); ++i)
            ASSERT_EQ(output[ch][i], i < 128 ? 0.0f : input[ch][i - 128]) << "ch " << ch << " i " << i;
}

struct BypassGlide : testing::TestWithParam<double>
{
};

TEST_P(BypassGlide, LastsOneHundredthOfASecondEachWay)
{
    const double rate = GetParam();
    // The number of samples in 10 ms, rounded down: 441, 480 and 960 for the three rates.
    const int glide = (int) std::floor(rate * 0.01);
    const int switchOn = 1024, switchOff = 4096, length = 6144;
    // A constant input makes the dry value 0.8 at every sample past the first 128, whatever the
    // delay.
    const auto input = makeSignal(length, [](int, int) { return 0.8f; });

    TarnAudioProcessor processedOnly, switched;
    muteDelayAndReverb(processedOnly);
    muteDelayAndReverb(switched);
    for (auto* p : {&processedOnly, &switched})
    {
        p->skipToneStackAndCabinet(true); // a constant wet level needs no filters after the amplifier
        p->prepareToPlay(rate, 128);
    }
    // Never bypassed, so it gives the wet signal that the switched processor mixes away from.
    const auto processed = render(processedOnly, input, 128);

    Signal output(2, std::vector<float>((size_t) length));
    // Feeding 128-sample pieces makes each bypass change take effect exactly at sample 1024 or
    // 4096.
    for (int start = 0; start < length; start += 128)
    {
        if (start == switchOn || start == switchOff)
            setParameter(switched, "globalBypass", start == switchOn ? 1.0f : 0.0f);
        const Signal part{{input[0].begin() + start, input[0].begin() + start + 128},
                          {input[1].begin() + start, input[1].begin() + start + 128}};
        const auto out = render(switched, part, 128);
        for (size_t ch = 0; ch < 2; ++ch)
            std::copy(out[ch].begin(), out[ch].end(), output[ch].begin() + start);
    }

    // The processed path moves (the pre-amp high-pass takes the DC away), the dry one does not.
    const float dry = 0.8f;
    auto wet = [&](int i) { return processed[0][(size_t) i]; };
    ASSERT_GT(std::abs(dry - wet(2000)), 0.1f);
    for (int k = 0; k < switchOff - switchOn; ++k)
    {
        const auto t = (output[0][(size_t) (switchOn + k)] - wet(switchOn + k)) / (dry - wet(switchOn + k));
        const auto expected = std::min(1.0, (double) (k + 1) / glide);
        ASSERT_NEAR(t, expected, 2e-5) << "sample " << k << " after switching on";
    }
    EXPECT_EQ(output[0][(size_t) (switchOn + glide - 1)], dry);
    for (int k = 0; k < length - switchOff; ++k)
    {
        // Channel 1 is checked on the way back, so both channels are covered. Here t falls by
        // 1/glide per sample, reaching 0 at k = glide - 1.
        const auto t = (output[1][(size_t) (switchOff + k)] - wet(switchOff + k)) / (dry - wet(switchOff + k));
        const auto expected = std::max(0.0, 1.0 - (double) (k + 1) / glide);
        ASSERT_NEAR(t, expected, 2e-5) << "sample " << k << " after switching off";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BypassGlide, testing::Values(44100.0, 48000.0, 96000.0));

TEST(BlockDriver, TheHostsBypassIsTheGlobalBypass)
{
    // A host that bypasses the plug-in calls processBlockBypassed instead of processBlock. The
    // output must be what the global bypass gives, sample for sample: the same glide both ways
    // and the input delayed by the 128 samples the host compensates for, never the input as is.
    const int block = 300, bypassFrom = 4, bypassTo = 12, blocks = 16;
    const auto input = makeSignal(block * blocks, testSignal);

    TarnAudioProcessor byHost, byParameter;
    for (auto* p : {&byHost, &byParameter})
        p->prepareToPlay(48000.0, block);

    Signal hostOutput(2), parameterOutput(2);
    for (int b = 0; b < blocks; ++b)
    {
        // Blocks 4 to 11 (samples 1200 to 3599) are bypassed; the parameter is set before the
        // block that it should first affect.
        const bool bypassed = b >= bypassFrom && b < bypassTo;
        setParameter(byParameter, "globalBypass", bypassed ? 1.0f : 0.0f);
        // Both processors get the same block in each pass, so they move in lockstep.
        for (auto [processor, output, host] :
             {std::tuple{&byHost, &hostOutput, true}, std::tuple{&byParameter, &parameterOutput, false}})
        {
            juce::AudioBuffer<float> buffer(2, block);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input[(size_t) ch].data() + b * block, block);
            juce::MidiBuffer midi;
            // Counts allocations and frees only during this one call, so neither processBlock nor
            // processBlockBypassed may allocate on any block, bypassed or not.
            ScopedAllocationCounter counter;
            if (host && bypassed)
                processor->processBlockBypassed(buffer, midi);
            else
                processor->processBlock(buffer, midi);
            ASSERT_EQ(counter.allocations() + counter.frees(), 0) << "block " << b;
            for (int ch = 0; ch < 2; ++ch)
                (*output)[(size_t) ch].insert((*output)[(size_t) ch].end(), buffer.getReadPointer(ch),
                                              buffer.getReadPointer(ch) + block);
        }
    }

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[ch].size(); ++i)
            ASSERT_EQ(hostOutput[ch][i], parameterOutput[ch][i]) << "ch " << ch << " i " << i;
    // Settled in the middle of the bypassed stretch: the input of 128 samples earlier.
    const auto settled = (size_t) (block * (bypassFrom + 2));
    EXPECT_EQ(hostOutput[0][settled], input[0][settled - 128]);
}

TEST(BlockDriver, NonFiniteValuesAndChoiceIndexesOutsideTheTableNeverReachTheStages)
{
    TarnAudioProcessor processor;
    // Built before the raw stores and read after them, so it sees the NaN, the infinity and the
    // out-of-table indexes directly, without the parameters' range mapping.
    ParameterSnapshot snapshot(processor.parameters);
    processor.parameters.getRawParameterValue("drive")->store(std::numeric_limits<float>::quiet_NaN());
    processor.parameters.getRawParameterValue("namBlend")->store(std::numeric_limits<float>::infinity());
    processor.parameters.getRawParameterValue("ampType")->store(7.0f);
    processor.parameters.getRawParameterValue("oversamplingMode")->store(-3.0f);
    snapshot.read();
    EXPECT_EQ(snapshot.value("drive"), 1.0f);
    EXPECT_EQ(snapshot.value("namBlend"), 1.0f);
    // Index 7 becomes 2 and -3 becomes 0, the last and the first entries of their tables.
    EXPECT_EQ(snapshot.choice("ampType"), 2);
    EXPECT_EQ(snapshot.choice("oversamplingMode"), 0);

    // The chain then runs exactly as with drive 1 and the Lead amplifier.
    TarnAudioProcessor reference;
    // The reference leaves drive, namBlend and oversampling at their defaults and sets only
    // ampType. The renders must then match exactly.
    setParameter(reference, "ampType", 2.0f);
    const auto input = makeSignal(600, testSignal);
    for (auto* p : {&processor, &reference})
        p->prepareToPlay(48000.0, 128);
    const auto output = render(processor, input, 128);
    const auto expected = render(reference, input, 128);
    EXPECT_EQ(output, expected);
}

TEST(BlockDriver, HostTempoFallsBackToTheGivenTempoThenTo120)
{
    struct Case
    {
        bool playHead, position;
        std::optional<double> hostBpm;
        double fallback, expected;
    };
    // The host tempo wins only with a play head, a position and a positive tempo; a host tempo of
    // 0 falls back. A fallback that is not positive (0 or -5) gives 120.
    const Case cases[]{
        {true, true, 140.0, 90.0, 140.0},
        {true, true, std::nullopt, 90.0, 90.0},
        {true, true, 0.0, 90.0, 90.0},
        {true, false, 140.0, 90.0, 90.0},
        {false, false, 140.0, 75.0, 75.0},
        {true, true, std::nullopt, 0.0, 120.0},
        {false, false, std::nullopt, -5.0, 120.0},
    };

    for (const auto& c : cases)
    {
        TarnAudioProcessor processor;
        FakePlayHead head;
        head.bpm = c.hostBpm;
        head.hasPosition = c.position;
        // A null play head must also fall back, not fail.
        processor.setPlayHead(c.playHead ? &head : nullptr);
        EXPECT_DOUBLE_EQ(processor.getHostBpm(c.fallback), c.expected);
    }
}

TEST(BlockDriver, UnpreparedProcessorAndExtraChannelsGiveSilence)
{
    TarnAudioProcessor processor;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample(ch, i, 0.5f);
    // Never prepared, so the 0.5 input must come back as silence on both channels.
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    // Mono layout while the buffer keeps two channels: channel 1 lies outside the layout, is
    // filled with 0.5, and must be cleared.
    ASSERT_TRUE(processor.setBusesLayout(mono));
    processor.prepareToPlay(48000.0, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(1, i, 0.5f);
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 64), 0.0f);
}

TEST(BlockDriver, MonoLayoutRunsTheModelOnOneChannel)
{
    TempModelFile model(linearModel({-1.0f}));
    TarnAudioProcessor processor;
    muteDelayAndReverb(processor);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor.setBusesLayout(mono));
    setParameter(processor, "namAutoMatch", 0.0f);
    // Here the model is loaded after prepareToPlay, the reverse of the block-size test.
    processor.prepareToPlay(48000.0, 256);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    // A tone well above the pre-amp high-pass, loud from its first sample so that the gate with
    // its shortest attack never closes; the model inverts what reaches it.
    setParameter(processor, "gateAttackMs", 0.1f);
    std::vector<float> input(8 * 256);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::cos(0.05f * (float) i);
    const auto amplifierInput = preAmpHighPassed(input, 48000.0);

    juce::AudioBuffer<float> buffer(1, 256);
    juce::MidiBuffer midi;
    // One buffer is reused for eight blocks; only the last one, samples 1792 to 2047, is checked.
    for (int block = 0; block < 8; ++block)
    {
        buffer.copyFrom(0, 0, input.data() + block * 256, 256);
        processor.processBlock(buffer, midi);
    }
    // By sample 1792 the model's fade-in is long done, so the output is the inverted high-passed
    // input from 128 samples earlier.
    for (int i = 0; i < 256; ++i) // the crossfade is over
        ASSERT_NEAR(buffer.getSample(0, i), -amplifierInput[(size_t) (7 * 256 + i - 128)], 1e-5f) << i;
}
} // namespace
