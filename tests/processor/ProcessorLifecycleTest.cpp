/*
 * Tests the processor's lifecycle from construction to teardown. It covers the factory, the fixed
 * answers given to the host, which bus layouts are accepted, how prepareToPlay sizes the process
 * spec and reports latency, and undo and redo of parameter edits. It also checks a bypassed audio
 * path that must delay by 128 samples without touching the heap, and the save and restore of
 * state. Each test builds its own processor, so tests share no state. Audio tests set parameters,
 * then call prepareToPlay, then processBlock.
 */
#include "AllocationCounter.h"
#include "processor/TarnAudioProcessor.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Declared without a body here; the factory test calls it the way a plugin host does to obtain the
// processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Counts the host notifications that say the latency changed.
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Only notifications with latencyChanged set are counted; parameter-info or program changes
    // pass through uncounted.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

TEST(ProcessorLifecycle, ConstructsAndDestroysWithoutPrepare)
{
    // The VST3 wrapper builds a processor only to describe it: its threads must start and stop
    // on their own (run under ThreadSanitizer too).
    for (int i = 0; i < 3; ++i)
    {
        auto processor = std::make_unique<TarnAudioProcessor>();
        // Latency stays 0 until prepareToPlay, which sets it to 128 in the latency test below.
        EXPECT_EQ(processor->getLatencySamples(), 0);
    }
}

TEST(ProcessorLifecycle, FactoryCreatesTheProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    EXPECT_NE(dynamic_cast<TarnAudioProcessor*>(processor.get()), nullptr);
}

TEST(ProcessorLifecycle, FixedAnswersToTheHost)
{
    TarnAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Orvel");
    EXPECT_DOUBLE_EQ(processor.getTailLengthSeconds(), 20.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    // With a single program, selecting index 3 or renaming program 0 is ignored: the index stays 0
    // and the name stays "Default".
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default") << "hosts refuse an unnamed program";
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getProgramName(0), "Default");
    // No bypass parameter is handed to the host; "globalBypass" is an ordinary parameter in the
    // tree.
    EXPECT_EQ(processor.getBypassParameter(), nullptr);

    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE(processor.getBus(true, 0)->isEnabled());
}

TEST(ProcessorLifecycle, BusLayoutTable)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    // Only matching mono or stereo pairs pass; mismatched widths, a disabled input and wider sets
    // (LCR, quad, 5.1) are refused.
    const Case cases[]{
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::mono(), Set::stereo(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::disabled(), Set::mono(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::createLCR(), Set::createLCR(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };

    TarnAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST(ProcessorLifecycle, PrepareSizesForAtLeast128Samples)
{
    struct Case
    {
        double rate;
        int hostBlock, expectedBlock;
    };
    // Host blocks below 128 are raised to 128 and larger ones are kept, so 64 at 44.1 kHz gives
    // 128 while 512 gives 512.
    const Case cases[]{{44100.0, 64, 128}, {48000.0, 128, 128}, {96000.0, 512, 512}, {44100.0, 4096, 4096}};

    TarnAudioProcessor processor;
    for (const auto& c : cases)
    {
        processor.prepareToPlay(c.rate, c.hostBlock);
        EXPECT_DOUBLE_EQ(processor.getProcessSpec().sampleRate, c.rate);
        EXPECT_EQ(processor.getProcessSpec().maximumBlockSize, (juce::uint32) c.expectedBlock) << c.hostBlock;
        EXPECT_EQ(processor.getProcessSpec().numChannels, 2u);
        // Releasing between cases makes each prepareToPlay start from the released state, as a
        // host would re-prepare.
        processor.releaseResources();
    }
}

TEST(ProcessorLifecycle, MonoLayoutProcessesOneChannel)
{
    TarnAudioProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    // The layout is set before prepareToPlay so that the spec's channel count follows it.
    ASSERT_TRUE(processor.setBusesLayout(mono));
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(processor.getProcessSpec().numChannels, 1u);
}

TEST(ProcessorLifecycle, LatencyIs128AndTheHostHearsOfItOnce)
{
    TarnAudioProcessor processor;
    LatencyListener listener;
    processor.addListener(&listener);

    processor.prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor.getLatencySamples(), 128);
    // Re-preparing at other rates and block sizes, even after a release, keeps latency at 128, so
    // only the first change from 0 reaches the listener.
    processor.prepareToPlay(96000.0, 64);
    processor.releaseResources();
    processor.prepareToPlay(48000.0, 4096);
    EXPECT_EQ(processor.getLatencySamples(), 128);
    EXPECT_EQ(listener.latencyChanges, 1);

    processor.removeListener(&listener);
}

TEST(ProcessorLifecycle, BackgroundImagePathIsKept)
{
    TarnAudioProcessor processor;
    EXPECT_EQ(processor.getBackgroundImagePath(), "");
    processor.setBackgroundImagePath("/home/player/Pictures/stage.png");
    EXPECT_EQ(processor.getBackgroundImagePath(), "/home/player/Pictures/stage.png");
}

TEST(ProcessorLifecycle, UndoAndRedoFollowParameterChanges)
{
    TarnAudioProcessor processor;
    auto* drive = processor.parameters.getRawParameterValue("drive");
    EXPECT_FALSE(processor.canUndo());
    EXPECT_FALSE(processor.canRedo());
    processor.undo(); // nothing to undo: no effect, no crash
    processor.redo();

    // Setting through the parameter's Value records an undoable step; drive starts at 1.0, as the
    // undo below shows.
    processor.parameters.getParameterAsValue("drive").setValue(5.0f);
    EXPECT_FLOAT_EQ(drive->load(), 5.0f);
    EXPECT_TRUE(processor.canUndo());

    processor.undo();
    EXPECT_FLOAT_EQ(drive->load(), 1.0f);
    EXPECT_FALSE(processor.canUndo());
    EXPECT_TRUE(processor.canRedo());

    processor.redo();
    EXPECT_FLOAT_EQ(drive->load(), 5.0f);
    EXPECT_FALSE(processor.canRedo());
}

// With the global bypass on from the start, the input comes out exactly 128 samples later.
struct DelayedPassThrough : testing::TestWithParam<int>
{
};

TEST_P(DelayedPassThrough, OutputIsInputDelayedBy128SamplesWithoutAllocating)
{
    const int block = GetParam();
    TarnAudioProcessor processor;
    // Bypass is switched on before prepareToPlay so that it is in force from the very first block.
    processor.parameters.getParameter("globalBypass")->setValueNotifyingHost(1.0f);
    processor.prepareToPlay(44100.0, block);

    // 1024 is a whole multiple of every instantiated block size, so each block is filled
    // completely and no read runs past the input.
    const int total = 1024;
    std::vector<float> input((size_t) total), outLeft, outRight;
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = 0.001f * (float) (i + 1);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long long allocations = 0, frees = 0;

    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample(0, i, input[(size_t) (start + i)]);
            // The right channel is the negated left, so a swapped or mixed channel shows up as a
            // wrong sign.
            buffer.setSample(1, i, -input[(size_t) (start + i)]);
        }
        {
            // The counter covers only processBlock, so the push_back growth of the output vectors
            // below is not counted.
            orvel::test::ScopedAllocationCounter counter;
            processor.processBlock(buffer, midi);
            allocations += counter.allocations();
            frees += counter.frees();
        }
        for (int i = 0; i < block; ++i)
        {
            outLeft.push_back(buffer.getSample(0, i));
            outRight.push_back(buffer.getSample(1, i));
        }
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    for (int i = 0; i < total; ++i)
    {
        // Output i is silence for i < 128 and input[i - 128] after that; for example, output 200
        // equals input 72, which is 0.073.
        const float expected = i < 128 ? 0.0f : input[(size_t) (i - 128)];
        ASSERT_FLOAT_EQ(outLeft[(size_t) i], expected) << "sample " << i;
        ASSERT_FLOAT_EQ(outRight[(size_t) i], -expected) << "sample " << i;
    }
}

// Blocks of 32 and 64 are shorter than the 128-sample delay, 128 equals it, and 512 exceeds it.
INSTANTIATE_TEST_SUITE_P(HostBlockSizes, DelayedPassThrough, testing::Values(32, 64, 128, 512));

TEST(ProcessorLifecycle, StateRoundTripKeepsParameterValues)
{
    TarnAudioProcessor source;
    source.parameters.getParameter("gateThreshold")->setValueNotifyingHost(0.25f);
    source.parameters.getParameter("ampType")->setValueNotifyingHost(1.0f);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    // getStateInformation writes binary XML, with a four-byte marker and a four-byte length before
    // the text, hence more than 8 bytes.
    ASSERT_GT(state.getSize(), 8u);
    EXPECT_EQ(juce::String::fromUTF8((const char*) state.getData(), 4), "VC2!");
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasAttribute("cabIrPathA") && xml->hasAttribute("namModelPath") && xml->hasAttribute("cc_drive"))
        << "the blob carries the paths and controller assignments beside the parameters";

    TarnAudioProcessor target;
    target.setStateInformation(state.getData(), (int) state.getSize());
    // drive was never changed in source, so this checks that its default also comes across.
    for (auto* id : {"gateThreshold", "ampType", "drive"})
        EXPECT_FLOAT_EQ(target.parameters.getRawParameterValue(id)->load(),
                        source.parameters.getRawParameterValue(id)->load())
            << id;

    // A blob that is not a parameter state changes nothing.
    const char junk[] = "not a state at all";
    target.setStateInformation(junk, (int) sizeof(junk));
    // 2.0 is ampType's plain value restored from the source's normalized 1.0; the junk blob leaves
    // it unchanged.
    EXPECT_FLOAT_EQ(target.parameters.getRawParameterValue("ampType")->load(), 2.0f);
}
} // namespace
