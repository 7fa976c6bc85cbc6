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

// Records every step of every load job, and holds the first job that reaches `step` right after
// it until release() (or until the slot's destruction asks the loading thread to exit). What a
// test does while a job is held surely meets that load in flight, however the loading thread and
// the test's are scheduled.
// Installs the processor's step hook: construct it while no load is queued or running. The hook
// shares the state, so a job still held when the test ends early never reads a destroyed one.
class HeldLoad
{
public:
    HeldLoad(TarnAudioProcessor& processor, Step step) : state(std::make_shared<State>())
    {
        heldGeneration = state->held.get_future();
        processor.namLoadStepHook = [state = state, step](Step reached, const auto& job)
        {
            state->record.add(reached, job);
            if (reached != step || state->taken.exchange(true))
                return;
            state->held.set_value(job.generation);
            waitUntil([&] { return state->released.load() || juce::Thread::currentThreadShouldExit(); },
                      std::chrono::seconds(60));
        };
    }

    ~HeldLoad() { release(); }

    /// The held job's generation once a job is held; -1 when none is within a minute.
    std::int64_t waitUntilHeld()
    {
        if (heldGeneration.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return -1;
        if (!generation.has_value())
            generation = heldGeneration.get();
        return *generation;
    }

    void release() { state->released.store(true); }

    StepRecord& record() { return state->record; }

private:
    struct State
    {
        StepRecord record;
        std::promise<std::int64_t> held;
        std::atomic<bool> taken{false}, released{false};
    };
    std::shared_ptr<State> state;
    std::future<std::int64_t> heldGeneration;
    std::optional<std::int64_t> generation;
};

TEST(NeuralModelSlot, StartsReadyAndSaysWhatIsLoading)
{
    TempModelFile model(linearModel({0.5f}));
    TarnAudioProcessor processor;
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Ready to load");
    EXPECT_FALSE(processor.isNamModelLoaded());

    HeldLoad held(processor, Step::fileRead);
    processor.loadNamModel(pathOf(model));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Loading " + nameOf(model));
    EXPECT_EQ(processor.getNamModelPath(), pathOf(model));
    ASSERT_GE(held.waitUntilHeld(), 0);
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Loading " + nameOf(model));
    EXPECT_FALSE(processor.isNamModelLoaded());

    held.release();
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

// A status line quotes at most a bounded prefix of a path or of what the engine quotes of a file
// (the json library's errors quote the last token whole: here 1 MiB), the fixed texts around it
// unchanged; a long path from a state neither.
TEST(NeuralModelSlot, StatusTextsQuoteABoundedPrefixOfPathsAndFiles)
{
    const std::string head = R"({"version":"0.5.0","architecture":"Linear","weights":[1],"note":)";
    TempModelFile longString(head + "\"" + std::string(1u << 20, 'a') + "\x01\"}");
    TempModelFile longNumber(head + std::string(1u << 20, '1') + "}");
    const juce::String longName(std::string(70000, 'n'));
    const auto missingFolder = juce::String(std::filesystem::temp_directory_path().string()) + "/orvel-missing-folder/";
    const juce::String path260(std::string(260, 'p'));

    const juce::String failed = "NAM: Load failed; previous model retained. ";
    // What follows the platform's last separator, cut to 260 characters.
    const auto loadingCut = [](const juce::String& path)
    {
        return "NAM: Loading " +
               path.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false).substring(0, 260) + "...";
    };
    struct Case
    {
        juce::String path;
        juce::String loading, failure; // status texts: while loading and at the end
    };
    const Case cases[]{
        {pathOf(longString), "NAM: Loading " + nameOf(longString),
         failed + "[json.exception.parse_error.101] parse error at line 1, column "},
        {pathOf(longNumber), "NAM: Loading " + nameOf(longNumber),
         failed + "[json.exception.out_of_range.406] number overflow parsing '" + juce::String(std::string(128, '1')) +
             "...'"},
        {"relative/" + longName, loadingCut("relative/" + longName),
         failed + "Model path is not absolute: relative/" + longName.substring(0, 251) + "..."},
        {missingFolder + longName, loadingCut(missingFolder + longName), failed},
        // At the limit a path or name is quoted whole.
        {path260, "NAM: Loading " + path260, failed + "Model path is not absolute: " + path260},
    };
    TempModelFile holder(linearModel({0.5f}));
    for (const auto& c : cases)
    {
        // A first load holds the loading thread after reading its file, so the request's own
        // status stays until it has been read.
        TarnAudioProcessor processor;
        HeldLoad held(processor, Step::fileRead);
        processor.loadNamModel(pathOf(holder));
        ASSERT_GE(held.waitUntilHeld(), 0);
        processor.loadNamModel(c.path);
        EXPECT_EQ(processor.getNamStatusText(), c.loading);
        held.release();
        ASSERT_TRUE(waitForLoads(processor));
        const auto status = processor.getNamStatusText();
        EXPECT_TRUE(status.startsWith(c.failure)) << status.substring(0, 400);
        EXPECT_LE(status.length(), 1100) << status.substring(0, 400);
        EXPECT_FALSE(processor.isNamModelLoaded());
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

// The second request comes while the first one's job runs (held after reading its file).
TEST(NeuralModelSlot, OfTwoQuickRequestsOnlyTheSecondPublishes)
{
    TempModelFile first(linearModel({0.25f}));
    TempModelFile second(linearModel({0.5f}));
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    HeldLoad held(processor, Step::fileRead);
    processor.loadNamModel(pathOf(first));
    const auto firstGeneration = held.waitUntilHeld();
    ASSERT_GE(firstGeneration, 0);
    processor.loadNamModel(pathOf(second));
    held.release();
    ASSERT_TRUE(waitForLoads(processor));

    const auto published = held.record().published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].path, pathOf(second));
    EXPECT_EQ(held.record().stepsOf(firstGeneration), std::vector<Step>{Step::fileRead});

    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(second) + " | 48000 Hz");
    EXPECT_EQ(processor.getNamModelPath(), pathOf(second));
    EXPECT_TRUE(processor.isNamModelLoaded());
}

TEST(NeuralModelSlot, UnloadDuringALoadStaysOff)
{
    TempModelFile model(linearModel({0.5f}));
    TarnAudioProcessor processor;
    HeldLoad held(processor, Step::fileRead);
    processor.loadNamModel(pathOf(model));
    ASSERT_GE(held.waitUntilHeld(), 0);
    processor.unloadNamModel();
    held.release();
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Off");
    EXPECT_FALSE(processor.isNamModelLoaded());
    EXPECT_TRUE(held.record().published().empty());
}

// A job whose request is abandoned while it reads the file stops there: it never builds, warms up
// or publishes. The hook holds the job after its first step until the abandoning call has
// returned (or, for destruction, until the destructor asks the loading thread to exit).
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
        HeldLoad held(*processor, Step::fileRead);
        processor->loadNamModel(pathOf(model));
        const auto generation = held.waitUntilHeld();
        ASSERT_GE(generation, 0) << c.name;
        c.abandon(processor);
        held.release();
        if (processor != nullptr)
        {
            ASSERT_TRUE(waitForLoads(*processor));
        }

        EXPECT_EQ(held.record().stepsOf(generation), std::vector<Step>{Step::fileRead}) << c.name;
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
    std::atomic<bool> askedToExit{false};
    processor->namLoadStepHook = [&](Step step, const auto&)
    {
        if (step != Step::published)
            return;
        published.set_value();
        askedToExit = waitUntil([] { return juce::Thread::currentThreadShouldExit(); }, std::chrono::seconds(30));
    };
    processor->loadNamModel(pathOf(second));
    ASSERT_EQ(published.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    processor.reset();
    EXPECT_TRUE(askedToExit.load()); // destruction asked the loading thread to leave, not the hook's 30 s
}

TEST(NeuralModelSlot, PrepareRebuildsTheModelForTheNewRate)
{
    TempModelFile model(linearModel({0.5f}));
    TarnAudioProcessor processor;
    processor.loadNamModel(pathOf(model)); // before any prepare: built for 48000 Hz
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz");

    // The rebuild is held after reading the file: the check below meets it in flight.
    HeldLoad held(processor, Step::fileRead);
    processor.prepareToPlay(44100.0, 256);
    EXPECT_FALSE(processor.isNamModelLoaded()); // cleared until the rebuild lands
    ASSERT_GE(held.waitUntilHeld(), 0);
    EXPECT_FALSE(processor.isNamModelLoaded());
    held.release();
    ASSERT_TRUE(waitForLoads(processor));
    EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz [Resampled]");
    EXPECT_TRUE(processor.isNamModelLoaded());
    const auto published = held.record().published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].sampleRate, 44100.0);
}

// The rate changes while the job for the old rate is held after each of its steps in turn (after
// its warm-up it is built whole and about to publish).
TEST(NeuralModelSlot, ALoadOverlappingARateChangeNeverPublishesForTheOldRate)
{
    TempModelFile model(linearModel({0.5f}));
    for (const auto step : {Step::fileRead, Step::modelBuilt, Step::warmedUp})
    {
        TarnAudioProcessor processor;
        processor.prepareToPlay(48000.0, 128);
        HeldLoad held(processor, step);
        processor.loadNamModel(pathOf(model));
        const auto oldRateJob = held.waitUntilHeld();
        ASSERT_GE(oldRateJob, 0) << testing::PrintToString(step);
        processor.prepareToPlay(96000.0, 128);
        held.release();
        ASSERT_TRUE(waitForLoads(processor));

        const auto published = held.record().published();
        ASSERT_EQ(published.size(), 1u) << testing::PrintToString(step);
        EXPECT_EQ(published[0].sampleRate, 96000.0) << testing::PrintToString(step);
        EXPECT_EQ(held.record().stepsOf(oldRateJob).back(), step);
        EXPECT_EQ(processor.getNamStatusText(), "NAM: " + nameOf(model) + " | 48000 Hz [Resampled]");
    }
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
