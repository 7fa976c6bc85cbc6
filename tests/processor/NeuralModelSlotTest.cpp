#include "ProcessorTestSupport.h"
#include "core/ModelLimits.h"

#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>

#if !JUCE_WINDOWS
#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif
#include <unistd.h>
#endif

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

using Step = TarnAudioProcessor::NamLoadStep;
} // namespace

// Names the steps in failure messages.
void PrintTo(TarnAudioProcessor::NamLoadStep step, std::ostream* os)
{
    constexpr const char* names[]{"fileRead", "modelBuilt", "warmedUp", "published"};
    *os << names[(int) step];
}

namespace
{

// Every step each load job reports, in order, as (generation, step, job's rate, path).
struct StepRecord
{
    struct Entry
    {
        std::int64_t generation;
        Step step;
        double sampleRate;
        juce::String path;
    };

    std::mutex mutex;
    std::vector<Entry> entries;

    void add(Step step, const TarnAudioProcessor::NamLoadJob& job)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({job.generation, step, job.sampleRate, job.path});
    }

    std::vector<Entry> published()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<Entry> result;
        for (const auto& e : entries)
            if (e.step == Step::published)
                result.push_back(e);
        return result;
    }

    std::vector<Step> stepsOf(std::int64_t generation)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<Step> result;
        for (const auto& e : entries)
            if (e.generation == generation)
                result.push_back(e.step);
        return result;
    }
};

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
    // Far more values outside its weights than any model holds.
    std::string crowdedText = linearModel({0.5f}).dump();
    crowdedText.back() = ',';
    crowdedText += R"("junk":[)";
    for (std::int64_t i = 0; i <= nam::limits::kMaxValuesOutsideWeights; ++i)
        crowdedText += "{},";
    crowdedText.back() = ']';
    crowdedText += '}';
    TempModelFile crowded(crowdedText);
    const auto missing = std::filesystem::temp_directory_path() / "orvel-no-such-model.nam";
    const auto directory = juce::String(std::filesystem::temp_directory_path().string());

    struct Case
    {
        juce::String path;
        juce::String expectedText; // empty: only the prefix is checked
    };
    std::vector<Case> cases{
        {juce::String(missing.string()), "Config file doesn't exist!\n"},
        {"models/amp.nam", "Model path is not absolute: models/amp.nam"},
        {directory, "Model path is not a regular file: " + directory},
        {pathOf(broken), {}},
        {pathOf(crowded),
         "Model file holds more than " +
             juce::String(std::to_string(nam::limits::maxValuesOutsideWeights((std::int64_t) crowdedText.size()))) +
             " values outside its weights."},
    };
#if !JUCE_WINDOWS
    // A pipe without a writer would block a plain open for good; a device would never end.
    const auto pipe = std::filesystem::temp_directory_path() / ("orvel-model-pipe-" + std::to_string(::getpid()));
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({juce::String(pipe.string()), "Model path is not a regular file: " + juce::String(pipe.string())});
    cases.push_back({"/dev/zero", "Model path is not a regular file: /dev/zero"});
#endif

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
#if !JUCE_WINDOWS
    std::filesystem::remove(pipe);
#endif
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
    StepRecord record;
    processor.namLoadStepHook = [&](Step step, const auto& job) { record.add(step, job); };
    processor.loadNamModel(pathOf(first));
    processor.loadNamModel(pathOf(second));
    ASSERT_TRUE(waitForLoads(processor));

    const auto published = record.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].path, pathOf(second));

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

// A job whose request is abandoned while it reads the file stops there: it never builds, warms up
// or publishes. The hook holds the job after its first step until the abandoning call has
// returned (or, for destruction, until the destructor asks the pool's job to exit).
TEST(NeuralModelSlot, AnAbandonedLoadStopsAtItsNextStep)
{
    TempModelFile model(linearModel({0.5f}));
    TempModelFile other(linearModel({0.25f}));
    struct Case
    {
        const char* name;
        std::function<void(std::unique_ptr<TarnAudioProcessor>&)> abandon;
    };
    const Case cases[]{
        {"newer request", [&](auto& p) { p->loadNamModel(pathOf(other)); }},
        {"unload", [](auto& p) { p->unloadNamModel(); }},
        {"prepareToPlay", [](auto& p) { p->prepareToPlay(44100.0, 128); }},
        {"destruction", [](auto& p) { p.reset(); }},
    };

    for (const auto& c : cases)
    {
        auto processor = std::make_unique<TarnAudioProcessor>();
        StepRecord record;
        std::promise<std::int64_t> firstJobRead;
        std::atomic<bool> released{false};
        processor->namLoadStepHook = [&, first = true](Step step, const auto& job) mutable
        {
            record.add(step, job);
            if (!first)
                return;
            first = false;
            firstJobRead.set_value(job.generation);
            auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            waitUntil([&] { return released.load() || poolJob->shouldExit(); }, std::chrono::seconds(30));
        };

        processor->loadNamModel(pathOf(model));
        const auto generation = firstJobRead.get_future().get();
        c.abandon(processor);
        released.store(true);
        if (processor != nullptr)
        {
            ASSERT_TRUE(waitForLoads(*processor));
        }

        EXPECT_EQ(record.stepsOf(generation), std::vector<Step>{Step::fileRead}) << c.name;
    }
}

// A load that publishes while the processor is being destroyed, with the audio thread still
// holding the model before it, must not leave a purge job behind to outlive the processor (the
// sanitizer builds see its reads of the destroyed members).
TEST(NeuralModelSlot, DestructionRightAfterAPublishLeavesNoJobBehind)
{
    TempModelFile first(linearModel({0.5f})), second(linearModel({0.25f}));
    auto processor = std::make_unique<TarnAudioProcessor>();
    processor->prepareToPlay(48000.0, 128);
    processor->loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(*processor));
    render(*processor, makeSignal(512, [](int, int) { return 0.1f; }), 128); // the audio thread holds it

    std::promise<void> published;
    processor->namLoadStepHook = [&](Step step, const auto&)
    {
        if (step != Step::published)
            return;
        published.set_value();
        auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        waitUntil([&] { return poolJob->shouldExit(); }, std::chrono::seconds(30));
    };
    processor->loadNamModel(pathOf(second));
    published.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)); // not the pool's 5 s give-up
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
    StepRecord record;
    processor.namLoadStepHook = [&](Step step, const auto& job) { record.add(step, job); };
    processor.loadNamModel(pathOf(slow));
    processor.prepareToPlay(96000.0, 128); // the running job was built for 48000 Hz
    ASSERT_TRUE(waitForLoads(processor));

    const auto published = record.published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].sampleRate, 96000.0);
    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(slow) + " | 48000 Hz [Resampled]");
}

// A request from the message thread that waits for pathLock while prepareToPlay runs with a new
// rate (the preparing thread holds the lock meanwhile) must build for the new rate: it is the
// newest request, so what it builds is what runs.
TEST(NeuralModelSlot, ARequestWaitingOnAPrepareBuildsForTheNewRate)
{
    TempModelFile model(linearModel({0.5f})); // 48000 Hz
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    StepRecord record;
    processor.namLoadStepHook = [&](Step step, const auto& job) { record.add(step, job); };
    std::promise<void> lockHeld, requestStarting;
    std::thread preparing(
        [&]
        {
            const juce::ScopedLock lock(processor.pathLock);
            lockHeld.set_value();
            requestStarting.get_future().wait();
            // The request now runs up to the lock and waits there; give it the time to get there.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            processor.prepareToPlay(44100.0, 128);
        });
    lockHeld.get_future().wait();
    std::thread request(
        [&]
        {
            requestStarting.set_value();
            processor.loadNamModel(pathOf(model));
        });
    preparing.join();
    request.join();
    ASSERT_TRUE(waitForLoads(processor));

    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz [Resampled]");
    const auto published = record.published();
    ASSERT_FALSE(published.empty());
    for (const auto& p : published)
        EXPECT_EQ(p.sampleRate, 44100.0);
}

// The slot owns a runtime only while it is published or the audio thread may still hold it: a
// swap, an unload, a failed load and prepareToPlay each free what nothing holds any more.
TEST(NeuralModelSlot, RetiredRuntimesAreFreedOnceTheAudioThreadLetsGo)
{
    TempModelFile first(linearModel({0.5f}));
    TempModelFile second(linearModel({0.25f}));
    TempModelFile broken(std::string("{ not json"));
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    const Signal input = makeSignal(4096, [](int, int i) { return 0.1f * std::sin(0.01f * (float) i); });
    const auto retainedBecomes = [&](int count)
    { return waitUntil([&] { return processor.getRetainedNamRuntimeCount() == count; }); };

    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, input, 128); // the audio thread runs it

    processor.loadNamModel(pathOf(second));
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getRetainedNamRuntimeCount(), 2); // the first one still plays
    render(processor, input, 128);                        // the crossfade ends
    EXPECT_TRUE(retainedBecomes(1)) << "after a swap";

    processor.unloadNamModel();
    render(processor, input, 128);
    EXPECT_TRUE(retainedBecomes(0)) << "after an unload";

    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, input, 128);
    processor.loadNamModel(pathOf(broken)); // fails; the first one stays
    ASSERT_TRUE(waitForLoads(processor));
    processor.unloadNamModel();
    processor.loadNamModel(pathOf(broken)); // fails with nothing published
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, input, 128);
    EXPECT_TRUE(retainedBecomes(0)) << "after a failed load";

    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, input, 128);
    processor.prepareToPlay(44100.0, 128); // the audio thread is stopped: nothing is held
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getRetainedNamRuntimeCount(), 1); // only the rebuilt one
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
