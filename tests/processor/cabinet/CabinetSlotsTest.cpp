// The cabinet slots: which files are refused (and that a refusal changes nothing), the hand-over
// of requests to the audio thread, clearing, slot names, and impulse responses swapped during
// playback without the audio thread touching the heap.
#include "processor/cabinet/CabinetSlots.h"

#include "../ProcessorTestSupport.h"
#include "WavFixture.h"
#include "processor/cabinet/ImpulseResponseReader.h"
#include "processor/stages/CabinetStage.h"

#include <array>
#include <atomic>
#if !JUCE_WINDOWS
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <thread>

using namespace orvel::test;

namespace
{
std::vector<float> decayingResponse(int frames, int channels)
{
    std::vector<float> samples((size_t) (frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            samples[(size_t) (i * channels + ch)] = std::exp(-0.01f * (float) i) * (i % 2 == 0 ? 0.8f : -0.5f);
    return samples;
}

struct Slots : testing::Test
{
    TarnAudioProcessor processor;
    std::atomic<bool> prepared{false};
    std::atomic<double> rate{44100.0};
    CabinetSlots slots{processor.parameters, processor.pathLock, prepared, rate};
    CabinetStage stage;
    WavFixture good{"good", {}, decayingResponse(256, 1)};

    void SetUp() override { stage.prepare({48000.0, 128, 2}); }

    // Processes silence through the stage until the slot's convolution runs a response of `size`
    // samples (it builds new engines on its own thread).
    bool runUntilIrSize(int slot, int size, int milliseconds = 5000)
    {
        ParameterSnapshot snapshot(processor.parameters);
        snapshot.read();
        ChainContext context{snapshot};
        context.numSamples = 128;
        context.numInputs = context.numOutputs = 2;
        juce::AudioBuffer<float> buffer(2, 128);
        for (int waited = 0; waited < milliseconds; ++waited)
        {
            buffer.clear();
            stage.process(buffer, context);
            if (stage.getCurrentIrSize(slot) == size)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

struct Refusal
{
    const char* name;
    int slot;
    std::string path;
    const char* reason;
};

TEST_F(Slots, RefusedFilesChangeNothingAndSayWhy)
{
    const auto directory = std::filesystem::temp_directory_path().string();
    const auto fifo =
        (std::filesystem::temp_directory_path() / ("orvel-ir-fifo-" + std::to_string(::getpid()) + ".wav")).string();
#if !JUCE_WINDOWS
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif

    WavFixture threeChannels{"three", {3, 48000}, decayingResponse(64, 3)};
    // The count is a 16-bit field: the message gives it as the header holds it, above 32767 too.
    WavFixture mostChannels{"most", {65535, 48000}, decayingResponse(4, 1)};
    WavFixture halfChannels{"half", {32768, 48000}, decayingResponse(4, 1)};
    WavFixture empty{"empty", {}, {}};
    WavFixture tooLong{"long", {1, 1000}, std::vector<float>(10001, 0.1f)};
    WavFixture absurdRate{"absurd", {1, 4000000000u}, decayingResponse(64, 1)};
    WavFixture overLimitRate{"over", {1, 768001}, decayingResponse(64, 1)};
    WavFixture zeroRate{"zero", {1, 0}, decayingResponse(64, 1)};
    auto withNan = decayingResponse(64, 2);
    withNan[77] = std::numeric_limits<float>::quiet_NaN();
    WavFixture nan{"nan", {2, 48000}, withNan};
    auto withInf = decayingResponse(64, 1);
    withInf[3] = std::numeric_limits<float>::infinity();
    WavFixture inf{"inf", {}, withInf};
    const auto text =
        (std::filesystem::temp_directory_path() / ("orvel-ir-text-" + std::to_string(::getpid()) + ".wav")).string();
    std::ofstream(text) << "not a wave file";
    // Sparse: its size alone refuses it, before a byte is read.
    const auto huge =
        (std::filesystem::temp_directory_path() / ("orvel-ir-huge-" + std::to_string(::getpid()) + ".wav")).string();
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, (std::uintmax_t) ImpulseResponseReader::maxFileBytes + 1);

    std::vector<Refusal> refusals{
        {"slot 2", 2, good.path(), "No cabinet slot"},
        {"slot -1", -1, good.path(), "No cabinet slot"},
        {"empty path", 1, "", "empty"},
        {"relative path", 1, "ir/relative.wav", "not absolute"},
        {"directory", 1, directory, "directory"},
        {"missing file", 1, directory + "/orvel-no-such-ir.wav", "not found"},
        {"not audio", 1, text, "format"},
        {"3 channels", 1, threeChannels.path(), "1 or 2 channels, not 3"},
        {"65535 channels", 1, mostChannels.path(), "1 or 2 channels, not 65535"},
        {"32768 channels", 1, halfChannels.path(), "1 or 2 channels, not 32768"},
        {"0 samples", 1, empty.path(), "empty"},
        {"10 s + 1 sample", 1, tooLong.path(), "10 seconds"},
        // The framework's WAV reader itself refuses these two headers.
        {"4 GHz", 1, absurdRate.path(), ""},
        {"768001 Hz", 1, overLimitRate.path(), "sample rate"},
        {"0 Hz", 1, zeroRate.path(), ""},
        {"NaN", 1, nan.path(), "non-finite"},
        {"infinity", 1, inf.path(), "non-finite"},
        {"over the size limit", 1, huge, "larger than"},
    };
#if !JUCE_WINDOWS
    // Opening a pipe without a writer would block the loading thread.
    refusals.push_back({"FIFO", 1, fifo, "not a regular file"});
#endif

    ASSERT_TRUE(slots.loadCabinetIr(0, good.path()));
    const auto retired = slots.getRetiredCount();

    for (const auto& refusal : refusals)
    {
        EXPECT_FALSE(slots.loadCabinetIr(refusal.slot, refusal.path)) << refusal.name;
        EXPECT_TRUE(slots.getLastError().isNotEmpty() && slots.getLastError().contains(refusal.reason))
            << refusal.name << ": " << slots.getLastError();
        EXPECT_EQ(slots.getCabinetIrPath(0), juce::String(good.path())) << refusal.name;
        EXPECT_EQ(slots.getCabinetIrPath(1), juce::String()) << refusal.name;
        EXPECT_EQ(slots.getRetiredCount(), retired) << refusal.name << ": something was published";
    }
    std::filesystem::remove(fifo);
    std::filesystem::remove(text);
    std::filesystem::remove(huge);
}

#if !JUCE_WINDOWS
TEST_F(Slots, AFileSwappedForAFifoWhileLoadingIsRefusedWithoutBlocking)
{
    // The path flips between a response and a FIFO without a writer, atomically, as fast as it
    // can, while a second thread loads it over and over. Every load must return (loaded or
    // refused): one that opened the FIFO by name after checking the file would wait for a writer
    // for good.
    const auto directory = std::filesystem::temp_directory_path() / ("orvel-ir-swap-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const auto target = directory / "cab.wav";
    const auto other = directory / "other";
    std::filesystem::copy_file(good.path(), target);
    ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);

    std::atomic<bool> stop{false};
    std::thread swapper(
        [&]
        {
            while (!stop.load())
                ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        });

    std::atomic<int> loaded{0}, refused{0};
    std::atomic<bool> finished{false};
    std::thread loader(
        [&]
        {
            // Until both outcomes were seen often (the swaps and loads race), within a bound.
            for (int i = 0; i < 20000 && (loaded.load() < 100 || refused.load() < 100); ++i)
                (slots.loadCabinetIr(0, target.string()) ? loaded : refused)++;
            finished = true;
        });

    // Blocked: no load returned for ten seconds (one load takes well under a second, also in the
    // sanitized builds on a loaded machine), however long all of them take together.
    auto returned = loaded.load() + refused.load();
    auto lastReturn = std::chrono::steady_clock::now();
    while (!finished.load() && std::chrono::steady_clock::now() - lastReturn < std::chrono::seconds(10))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const auto now = loaded.load() + refused.load(); now != returned)
        {
            returned = now;
            lastReturn = std::chrono::steady_clock::now();
        }
    }
    const bool blocked = !finished.load();
    stop = true;
    swapper.join();
    // Release a blocked open: opening the FIFO for writing lets the reader through.
    for (const auto& path : {target, other})
        if (const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close(fd);
    loader.join();
    std::filesystem::remove_all(directory);

    EXPECT_FALSE(blocked) << "a load blocked on the FIFO";
    EXPECT_GT(loaded.load(), 0);
    EXPECT_GT(refused.load(), 0);
}
#endif

TEST_F(Slots, TenSecondsAndTheHighestRateAreAccepted)
{
    WavFixture tenSeconds{"ten", {2, 1000}, std::vector<float>(20000, 0.1f)};
    WavFixture highRate{"high", {1, 768000}, decayingResponse(4096, 1)};
    WavFixture pcm{"pcm", {1, 44100, true}, decayingResponse(300, 1)};

    for (const auto* file : {&tenSeconds, &highRate, &pcm})
    {
        EXPECT_TRUE(slots.loadCabinetIr(1, file->path())) << file->path() << ": " << slots.getLastError();
        EXPECT_EQ(slots.getCabinetIrPath(1), juce::String(file->path()));
        EXPECT_TRUE(slots.getLastError().isEmpty());
    }
}

TEST_F(Slots, TheNewerOfTwoWaitingRequestsWinsAndNeitherLeaks)
{
    auto make = [](int length)
    {
        auto request = std::make_shared<CabinetRequest>();
        request->buffer.setSize(1, length);
        request->buffer.clear();
        return request;
    };
    auto older = make(3), newer = make(5);
    std::weak_ptr<CabinetRequest> olderWatch = older, newerWatch = newer;
    slots.publishCabinetIr(0, older);
    slots.publishCabinetIr(0, newer);

    slots.applyPendingCabinetIrs(stage);
    EXPECT_EQ(newer->buffer.getNumSamples(), 0) << "the newer request's buffer was moved into the convolution";
    EXPECT_EQ(older->buffer.getNumSamples(), 3) << "the replaced request never reached the convolution";

    // A request still waiting for the audio thread survives a purge even with no other holder.
    older.reset();
    newer.reset();
    auto waiting = make(7);
    std::weak_ptr<CabinetRequest> waitingWatch = waiting;
    slots.publishCabinetIr(1, std::move(waiting));
    EXPECT_TRUE(olderWatch.expired());
    EXPECT_TRUE(newerWatch.expired());
    EXPECT_FALSE(waitingWatch.expired());
    EXPECT_EQ(slots.getRetiredCount(), 1u);

    slots.applyPendingCabinetIrs(stage);
    slots.loadDefaultCabinetIr(0);
    EXPECT_TRUE(waitingWatch.expired());
}

TEST_F(Slots, ClearingGivesTheUnitImpulseOnlyWhilePrepared)
{
    for (const bool isPrepared : {false, true})
    {
        prepared = isPrepared;
        ASSERT_TRUE(slots.loadCabinetIr(0, good.path()));
        slots.applyPendingCabinetIrs(stage);
        ASSERT_TRUE(runUntilIrSize(0, 256));

        slots.clearCabinetIr(0);
        EXPECT_EQ(slots.getCabinetIrPath(0), juce::String());
        slots.applyPendingCabinetIrs(stage);
        if (isPrepared)
            EXPECT_TRUE(runUntilIrSize(0, 1)) << "the unit impulse replaces the file's response";
        else
            EXPECT_FALSE(runUntilIrSize(0, 1, 200)) << "only the path changes while unprepared";
    }
}

TEST_F(Slots, AStoredFileThatIsRefusedIsShownAsRefusedWithItsReason)
{
    // Whatever road meets a refused file (a state restored before or after preparing, or a
    // prepare after the file changed on disk), the slot keeps the path for the next save but
    // plays the unit impulse, so what it shows must say so: its name marked refused, the reason
    // kept (also across loads into the other slot), and no auto-align against it.
    struct Row
    {
        const char* what;
        WavFixture::Header header;
        std::vector<float> samples;
        const char* reason;
    };
    auto withNan = decayingResponse(64, 1);
    withNan[9] = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"3 channels", {3, 48000}, decayingResponse(64, 3), "1 or 2 channels"},
        {"over 10 s", {1, 1000}, std::vector<float>(10001, 0.1f), "10 seconds"},
        {"non-finite", {1, 48000}, withNan, "non-finite"},
    };
    enum class Road
    {
        restoredUnprepared,
        restoredPrepared,
        preparedAfterTheFileChanged
    };

    WavFixture other{"other", {}, decayingResponse(128, 1)};
    const auto nameOf = [](const WavFixture& file)
    { return juce::String(std::filesystem::path(file.path()).filename().string()); };

    for (const auto& row : rows)
        for (const auto road : {Road::restoredUnprepared, Road::restoredPrepared, Road::preparedAfterTheFileChanged})
        {
            const auto label = std::string(row.what) + ", road " + std::to_string((int) road);
            CabinetSlots fresh{processor.parameters, processor.pathLock, prepared, rate};
            prepared = road == Road::restoredPrepared;
            ASSERT_TRUE(fresh.loadCabinetIr(1, good.path()));
            WavFixture refused{"refused", row.header, row.samples};
            WavFixture loadable{"loadable", {}, decayingResponse(64, 1)};
            const auto& stored = road == Road::preparedAfterTheFileChanged ? loadable : refused;

            if (road == Road::preparedAfterTheFileChanged)
            {
                ASSERT_TRUE(fresh.loadCabinetIr(0, loadable.path())) << label;
                ASSERT_TRUE(fresh.hasBothCabinetIrFiles()) << label;
                // Removed first: MinGW's copy_file does not overwrite.
                std::filesystem::remove(loadable.path());
                std::filesystem::copy_file(refused.path(), loadable.path());
                CabinetStage freshStage;
                fresh.loadForPrepare(freshStage, 48000.0);
            }
            else
                fresh.restoreCabinetIr(0, refused.path());

            EXPECT_EQ(fresh.getCabinetIrPath(0), juce::String(stored.path())) << label;
            EXPECT_EQ(fresh.getCabinetSlotName(0), nameOf(stored) + " (refused)") << label;
            EXPECT_TRUE(fresh.getSlotRefusal(0).contains(row.reason)) << label << ": " << fresh.getSlotRefusal(0);
            EXPECT_FALSE(fresh.hasBothCabinetIrFiles()) << label;
            EXPECT_FALSE(fresh.autoAlignCabinetB()) << label;

            ASSERT_TRUE(fresh.loadCabinetIr(1, other.path())) << label;
            EXPECT_EQ(fresh.getCabinetSlotName(1), nameOf(other)) << label;
            EXPECT_TRUE(fresh.getSlotRefusal(0).contains(row.reason)) << label << ": lost at a load of B";

            fresh.clearCabinetIr(0);
            EXPECT_EQ(fresh.getSlotRefusal(0), juce::String()) << label;
            EXPECT_EQ(fresh.getCabinetSlotName(0), "Slot A (Default)") << label;
        }
}

TEST_F(Slots, NamesShowTheFileOnlyWhileItExists)
{
    EXPECT_EQ(slots.getCabinetSlotName(0), "Slot A (Default)");
    EXPECT_EQ(slots.getCabinetSlotName(1), "Slot B (Empty)");
    EXPECT_FALSE(slots.hasBothCabinetIrFiles());

    auto second = std::make_unique<WavFixture>("second", WavFixture::Header{}, decayingResponse(64, 1));
    ASSERT_TRUE(slots.loadCabinetIr(0, good.path()));
    ASSERT_TRUE(slots.loadCabinetIr(1, second->path()));
    EXPECT_EQ(slots.getCabinetSlotName(0), juce::String(std::filesystem::path(good.path()).filename().string()));
    EXPECT_TRUE(slots.hasBothCabinetIrFiles());

    const auto storedPath = slots.getCabinetIrPath(1);
    second.reset();
    EXPECT_EQ(slots.getCabinetSlotName(1), "Slot B (Empty)");
    EXPECT_EQ(slots.getCabinetIrPath(1), storedPath) << "the path is kept for the state";
    EXPECT_FALSE(slots.hasBothCabinetIrFiles());
}

// Identical responses in both slots with B flipped and blended half and half cancel;
// without the flip they do not. The files go in before prepareToPlay, which starts with them.
TEST(CabinetResponses, IdenticalResponsesWithBFlippedCancel)
{
    WavFixture file{"cancel", {2, 44100}, decayingResponse(500, 2)};
    const auto input = makeSignal(4096, [](int ch, int i) { return 0.3f * std::sin(0.05f * (float) i + (float) ch); });

    std::array<float, 2> peaks{};
    for (const bool flip : {true, false})
    {
        TarnAudioProcessor processor;
        ASSERT_TRUE(processor.loadCabinetIr(0, juce::File(file.path())));
        ASSERT_TRUE(processor.loadCabinetIr(1, juce::String(file.path())));
        setParameter(processor, "cabBlend", 0.5f);
        setParameter(processor, "cabFlipB", flip ? 1.0f : 0.0f);
        processor.prepareToPlay(48000.0, 128);
        const auto output = render(processor, input, 128);

        float peak = 0.0f;
        for (const auto& channel : output)
            for (auto x : channel)
                peak = std::max(peak, std::abs(x));
        peaks[flip ? 0 : 1] = peak;
    }
    // The two engines agree to rounding: at least 120 dB of cancellation.
    EXPECT_GT(peaks[1], 0.01f);
    EXPECT_LT(peaks[0], 1e-6f * peaks[1]);
}

// The heap counter watches an audio thread that plays without pause while this thread keeps
// loading, clearing and re-loading both slots; also the ThreadSanitizer soak of the hand-over (a
// few seconds at most). After each request the audio thread plays at least two more blocks, so it
// takes every request in while it plays, however the two threads are scheduled.
TEST(CabinetResponses, SwappingDuringPlaybackNeitherAllocatesNorFreesOnTheAudioThread)
{
    WavFixture first{"swap-a", {2, 48000}, decayingResponse(2000, 2)};
    WavFixture second{"swap-b", {1, 96000}, decayingResponse(3000, 1)};
    TarnAudioProcessor processor;
    setParameter(processor, "cabBlend", 0.5f);
    processor.prepareToPlay(48000.0, 128);

    AudioThreadPlayer audio(processor, [](int, int i) { return 0.2f * std::sin(0.01f * (float) i); });
    // 60 swaps, or as many as 3 s allow in a slow (sanitized, loaded) build, but at least 12.
    constexpr int mostSwaps = 60, fewestSwaps = 12;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int swap = 0; swap < mostSwaps && (swap < fewestSwaps || std::chrono::steady_clock::now() < end); ++swap)
    {
        const auto& file = swap % 2 == 0 ? first : second;
        EXPECT_TRUE(processor.loadCabinetIr(swap % 2, juce::String(file.path())));
        if (swap % 5 == 4)
            processor.clearCabinetIr(1 - swap % 2);
        // The second of two blocks starts after the request: the audio thread has taken it in.
        // The pause lets the convolution's own thread (which looks for work every 10 ms) build a
        // new engine every few swaps, so the audio thread also switches engines meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!audio.waitForBlocks(2 + swap % 3))
        {
            ADD_FAILURE() << "the audio thread stopped playing at swap " << swap;
            break;
        }
    }
    // The responses built last reach the audio thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(audio.waitForBlocks(40));
    audio.stop();

    EXPECT_EQ(audio.allocations(), 0);
    EXPECT_EQ(audio.frees(), 0);
    EXPECT_TRUE(audio.finite());
}
} // namespace
