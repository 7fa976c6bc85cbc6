// The whole processor under traffic from the message thread while audio plays without pause:
// models, impulse responses, factory presets and saved states are swapped in any order. The
// audio thread must never allocate, free, crash or produce a non-finite sample (also run under
// ThreadSanitizer in CI).
#include "ProcessorTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace orvel::test;

namespace
{
// A short decaying response written as a 24-bit WAV in the temporary folder, removed at exit.
struct ImpulseResponseFile
{
    juce::File file;

    ImpulseResponseFile(const juce::String& name, float polarity, int length)
        : file(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name))
    {
        juce::AudioBuffer<float> response(1, length);
        for (int i = 0; i < length; ++i)
            response.setSample(0, i, polarity * std::exp(-(float) i / 200.0f) * (i % 7 == 0 ? 1.0f : 0.3f));
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer(response, 0, length);
        }
    }
    ~ImpulseResponseFile() { file.deleteFile(); }
};

float playedSignal(int ch, int i)
{
    return 0.4f * std::sin(0.013f * (float) i + (float) ch) * std::exp(-0.0001f * (float) (i % 20000));
}

TEST(WholeProcessorSoak, PresetsStatesModelsAndResponsesNeverReachTheAudioThreadHeap)
{
    TempModelFile models[]{TempModelFile(linearModel({0.9f})), TempModelFile(linearModel({-0.4f, 0.2f}, 44100.0))};
    ImpulseResponseFile responses[]{ImpulseResponseFile("orvel-soak-a.wav", 1.0f, 2400),
                                    ImpulseResponseFile("orvel-soak-b.wav", -1.0f, 9600)};

    // Two saved states to restore: one with a model and both responses, one of a preset.
    juce::MemoryBlock states[2];
    {
        TarnAudioProcessor source;
        source.loadNamModel(pathOf(models[0]));
        ASSERT_TRUE(waitForLoads(source));
        source.loadCabinetIr(0, responses[0].file);
        source.loadCabinetIr(1, responses[1].file);
        source.getStateInformation(states[0]);
        source.applyFactoryPreset(7);
        source.getStateInformation(states[1]);
    }

    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);

    AudioThreadPlayer audio(processor, playedSignal);

    constexpr int operations = 120;
    for (int i = 0; i < operations; ++i)
    {
        switch (i % 6)
        {
        case 0:
            processor.loadNamModel(pathOf(models[(i / 6) % 2]));
            break;
        case 1:
            processor.loadCabinetIr(i % 2, responses[(i / 6) % 2].file);
            break;
        case 2:
            processor.applyFactoryPreset((i / 6) % 11);
            break;
        case 3:
            processor.setStateInformation(states[(i / 6) % 2].getData(), (int) states[(i / 6) % 2].getSize());
            break;
        case 4:
            processor.clearCabinetIr((i / 6) % 2);
            break;
        default:
            processor.unloadNamModel();
            break;
        }
        // Let the audio thread run a few blocks between some of the requests. A failure here must
        // still stop and join the audio thread, so it is recorded, not asserted.
        if (i % 3 == 0)
        {
            EXPECT_TRUE(audio.waitForBlocks(4));
        }
        if (i % 12 == 0 && !waitForLoads(processor))
        {
            ADD_FAILURE() << "load " << i << " did not finish";
            break;
        }
    }
    EXPECT_TRUE(waitForLoads(processor));
    audio.stop();
    std::printf("whole-processor soak: %d requests, %lld blocks\n", operations, audio.blocks());

    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(audio.allocations(), 0);
    EXPECT_EQ(audio.frees(), 0);
    EXPECT_TRUE(audio.finite());
}
} // namespace
