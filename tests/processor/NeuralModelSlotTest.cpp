#include "ProcessorTestSupport.h"

#include <filesystem>

using namespace orvel::test;

namespace
{
juce::String nameOf(const TempModelFile& file)
{
    return juce::String(file.path().filename().string());
}

// A Linear model whose file takes a noticeable time to read, so requests made right after it
// find its job still queued or running.
nlohmann::json slowModel()
{
    std::vector<float> taps(50000, 0.0f);
    taps[0] = 1.0f;
    return linearModel(taps);
}

TEST(NeuralModelSlot, StartsReadyAndSaysWhatIsLoading)
{
    TempModelFile slow(slowModel());
    TarnAudioProcessor processor;
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Ready to load");
    EXPECT_FALSE(processor.isNamModelLoaded());

    processor.loadNamModel(pathOf(slow));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Loading " + nameOf(slow));
    EXPECT_EQ(processor.getNamModelPath(), pathOf(slow));
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_TRUE(processor.isNamModelLoaded());
}

TEST(NeuralModelSlot, SuccessNamesTheFileAndTheModelRate)
{
    struct Case
    {
        std::optional<double> modelRate;
        double hostRate;
        const char* expectedTail;
    };
    const Case cases[]{
        {std::nullopt, 44100.0, " | 48000 Hz [Resampled]"},
        {std::nullopt, 48000.0, " | 48000 Hz"},
        {48000.05, 48000.0, " | 48000 Hz"},
        {48000.2, 48000.0, " | 48000 Hz [Resampled]"},
        {44100.0, 44100.0, " | 44100 Hz"},
        {44100.0, 96000.0, " | 44100 Hz [Resampled]"},
    };

    for (const auto& c : cases)
    {
        TempModelFile model(linearModel({0.5f}, c.modelRate));
        TarnAudioProcessor processor;
        processor.prepareToPlay(c.hostRate, 128);
        processor.loadNamModel(pathOf(model));
        ASSERT_TRUE(waitForLoads(processor));
        EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + c.expectedTail)
            << "model rate " << c.modelRate.value_or(-1) << ", host " << c.hostRate;
        EXPECT_TRUE(processor.isNamModelLoaded());
    }
}

TEST(NeuralModelSlot, AFailedLoadKeepsThePreviousModelAndPath)
{
    TempModelFile good(linearModel({0.5f}));
    TempModelFile broken(std::string("{ not json"));
    const auto missing = std::filesystem::temp_directory_path() / "orvel-no-such-model.nam";
    const auto directory = juce::String(std::filesystem::temp_directory_path().string());

    struct Case
    {
        juce::String path;
        juce::String expectedText; // empty: only the prefix is checked
    };
    const Case cases[]{
        {juce::String(missing.string()), "Config file doesn't exist!\n"},
        {"models/amp.nam", "Model path is not absolute: models/amp.nam"},
        {directory, "Model path is not a regular file: " + directory},
        {pathOf(broken), {}},
    };

    const juce::String prefix = "NAM: Load failed; previous model retained. ";
    for (bool withPrevious : {false, true})
        for (const auto& c : cases)
        {
            TarnAudioProcessor processor;
            processor.prepareToPlay(48000.0, 128);
            if (withPrevious)
            {
                processor.loadNamModel(pathOf(good));
                ASSERT_TRUE(waitForLoads(processor));
            }
            processor.loadNamModel(c.path);
            ASSERT_TRUE(waitForLoads(processor));

            const auto status = processor.getNamStatusText();
            EXPECT_TRUE(status.startsWith(prefix)) << status;
            if (c.expectedText.isNotEmpty())
            {
                EXPECT_EQ(status, prefix + c.expectedText);
            }
            EXPECT_EQ(processor.isNamModelLoaded(), withPrevious) << c.path;
            EXPECT_EQ(processor.getNamModelPath(), withPrevious ? pathOf(good) : juce::String()) << c.path;
        }
}

TEST(NeuralModelSlot, UnloadAndAnEmptyPathTurnTheSlotOff)
{
    TempModelFile model(linearModel({0.5f}));
    for (bool emptyPath : {false, true})
    {
        TarnAudioProcessor processor;
        processor.loadNamModel(pathOf(model));
        ASSERT_TRUE(waitForLoads(processor));
        ASSERT_TRUE(processor.isNamModelLoaded());

        if (emptyPath)
            processor.loadNamModel({});
        else
            processor.unloadNamModel();
        EXPECT_EQ(processor.getNamStatusText(), "NAM: Off");
        EXPECT_FALSE(processor.isNamModelLoaded());
        EXPECT_EQ(processor.getNamModelPath(), "");
    }
}

TEST(NeuralModelSlot, OfTwoQuickRequestsOnlyTheSecondPublishes)
{
    TempModelFile first(slowModel());
    TempModelFile second(linearModel({0.5f}));
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(first));
    processor.loadNamModel(pathOf(second));

    // The first job still runs to its end; it must never show its result.
    const auto firstSuccess = "NAM: " + nameOf(first) + " | 48000 Hz";
    while (!processor.isNamLoadIdle())
    {
        ASSERT_NE(processor.getNamStatusText(), firstSuccess);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(second) + " | 48000 Hz");
    EXPECT_EQ(processor.getNamModelPath(), pathOf(second));
    EXPECT_TRUE(processor.isNamModelLoaded());
}

TEST(NeuralModelSlot, UnloadDuringALoadStaysOff)
{
    TempModelFile slow(slowModel());
    TarnAudioProcessor processor;
    processor.loadNamModel(pathOf(slow));
    processor.unloadNamModel();
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Off");
    EXPECT_FALSE(processor.isNamModelLoaded());
}

TEST(NeuralModelSlot, DestroyingTheProcessorDuringALoadWaitsForIt)
{
    TempModelFile slow(slowModel());
    for (int i = 0; i < 2; ++i)
    {
        auto processor = std::make_unique<TarnAudioProcessor>();
        processor->loadNamModel(pathOf(slow));
        processor->loadNamModel(pathOf(slow)); // one running, one queued
        processor.reset();                     // must neither crash nor publish into the dead processor
    }
}

TEST(NeuralModelSlot, PrepareRebuildsTheModelForTheNewRate)
{
    TempModelFile model(linearModel({0.5f}));
    TarnAudioProcessor processor;
    processor.loadNamModel(pathOf(model)); // before any prepare: built for 48000 Hz
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz");

    processor.prepareToPlay(44100.0, 256);
    EXPECT_FALSE(processor.isNamModelLoaded()); // cleared until the rebuild lands
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz [Resampled]");
    EXPECT_TRUE(processor.isNamModelLoaded());
}

TEST(NeuralModelSlot, ALoadOverlappingARateChangeNeverPublishesForTheOldRate)
{
    TempModelFile slow(slowModel());
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(slow));
    processor.prepareToPlay(96000.0, 128); // the running job was built for 48000 Hz

    const auto oldRateSuccess = "NAM: " + nameOf(slow) + " | 48000 Hz";
    while (!processor.isNamLoadIdle())
    {
        ASSERT_NE(processor.getNamStatusText(), oldRateSuccess);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(processor.getNamStatusText(), oldRateSuccess + " [Resampled]");
}

TEST(NeuralModelSlot, AFailedReloadAfterPrepareLeavesNothingPublished)
{
    auto model = std::make_unique<TempModelFile>(linearModel({0.5f}));
    const auto path = pathOf(*model);
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(path);
    ASSERT_TRUE(waitForLoads(processor));
    model.reset(); // the file is removed

    processor.prepareToPlay(44100.0, 128);
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_FALSE(processor.isNamModelLoaded());
    EXPECT_EQ(processor.getNamModelPath(), path);
    EXPECT_TRUE(processor.getNamStatusText().startsWith("NAM: Load failed; previous model retained. "));
}
} // namespace
