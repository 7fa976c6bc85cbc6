#include "ProcessorTestSupport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

using namespace orvel::test;

namespace
{
float guitarLike(int ch, int i)
{
    return 0.4f * std::sin(0.02f * (float) i + 0.3f * (float) ch) * std::exp(-0.0005f * (float) (i % 4000));
}

// Every road through processBlock, at every rate, counted at the malloc level: model swaps,
// unloads, crossfades, bypass glides, oversampling modes, filter coefficient updates.
struct AudioThreadHeap : testing::TestWithParam<double>
{
};

TEST_P(AudioThreadHeap, ProcessBlockNeitherAllocatesNorFrees)
{
    const double rate = GetParam();
    TempModelFile first(linearModel({0.8f, 0.1f})), second(linearModel({-0.5f}, rate));
    TarnAudioProcessor processor;
    processor.prepareToPlay(rate, 512);

    long long allocations = 0, frees = 0;
    const auto input = makeSignal(1500, guitarLike);
    auto play = [&](int block) { render(processor, input, block, &allocations, &frees); };
    auto loadAndPlay = [&](const juce::String& path)
    {
        processor.loadNamModel(path);
        ASSERT_TRUE(waitForLoads(processor));
        play(300);
    };

    for (int mode : {0, 1, 2})
    {
        setParameter(processor, "oversamplingMode", (float) mode);
        setParameter(processor, "metalMode", (float) (mode % 2));
        setParameter(processor, "ampBassDb", (float) mode * 3.0f);
        setParameter(processor, "peqBand2Freq", 500.0f + 400.0f * (float) mode);
        setParameter(processor, "irHighCutHz", 9000.0f - 2000.0f * (float) mode);
        play(512);
    }
    loadAndPlay(pathOf(first));  // fade in
    loadAndPlay(pathOf(second)); // swap
    setParameter(processor, "globalBypass", 1.0f);
    play(64);
    setParameter(processor, "namBypass", 1.0f); // fade out, then the built-in path
    play(1024);
    setParameter(processor, "globalBypass", 0.0f);
    setParameter(processor, "namBypass", 0.0f);
    play(128);
    processor.unloadNamModel();
    play(512);
    processor.parameters.getRawParameterValue("drive")->store(std::numeric_limits<float>::quiet_NaN());
    processor.parameters.getRawParameterValue("peqBand1Q")->store(std::numeric_limits<float>::quiet_NaN());
    play(128);

    // The same again after preparing at another rate.
    processor.prepareToPlay(rate == 48000.0 ? 44100.0 : 48000.0, 128);
    ASSERT_TRUE(waitForLoads(processor));
    loadAndPlay(pathOf(first));

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioThreadHeap, testing::Values(44100.0, 48000.0, 96000.0, 192000.0));

// An audio thread plays without pause while this thread loads, swaps and unloads models; it
// must never allocate, free, crash or see a freed runtime (run under ThreadSanitizer in CI).
TEST(AudioThreadSoak, ModelTrafficNeverReachesTheAudioThreadHeap)
{
    TempModelFile models[]{TempModelFile(linearModel({0.9f})), TempModelFile(linearModel({-0.4f, 0.2f})),
                           TempModelFile(linearModel({0.5f, 0.25f, 0.125f}, 44100.0))};
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);

    AudioThreadPlayer audio(processor, guitarLike);

    auto* namBypass = processor.parameters.getRawParameterValue("namBypass");
    for (int i = 0; i < 200; ++i)
    {
        switch (i % 8)
        {
        case 5:
            processor.unloadNamModel();
            break;
        case 7:
            namBypass->store(namBypass->load() > 0.5f ? 0.0f : 1.0f);
            break;
        default:
            processor.loadNamModel(pathOf(models[i % 3]));
            break;
        }
        // Sometimes let a load land and the audio thread take it. A failure here must still stop
        // and join the audio thread, so it is recorded, not asserted.
        if (i % 4 == 0 && !waitForLoads(processor))
        {
            ADD_FAILURE() << "load " << i << " did not finish";
            break;
        }
        if (i % 16 == 0)
        {
            EXPECT_TRUE(audio.waitForBlocks(12));
        }
    }
    EXPECT_TRUE(waitForLoads(processor));
    audio.stop();
    std::printf("audio-thread soak: 200 model requests, %lld blocks\n", audio.blocks());

    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(audio.allocations(), 0);
    EXPECT_EQ(audio.frees(), 0);
    EXPECT_TRUE(audio.finite());
}
} // namespace
