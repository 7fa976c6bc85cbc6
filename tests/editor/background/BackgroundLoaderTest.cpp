#include "editor/background/BackgroundLoader.h"

#include "JpegTestFiles.h"
#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgRenderProcess.h"
#include "tests/editor/EditorTestSupport.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#if !JUCE_WINDOWS
#include <csignal>
#include <unistd.h>
#endif

namespace
{
struct Delivered
{
    int job;
    int width;
    std::thread::id thread;
};

// Waits (delivering messages) until `condition` holds; a watchdog for the test, not a bound.
template <typename Condition> bool eventually(Condition condition)
{
    return orvel::test::pumpMessagesUntil(condition, 120000);
}

juce::Image picture(int width)
{
    return juce::Image(juce::Image::ARGB, width, 1, true);
}

// A picture of `side` x `side` pixels that takes its decoder long: on Linux a progressive JPEG
// (libjpeg's standard ten scans), elsewhere a baseline one (the framework writes no other).
std::vector<juce::uint8> largePicture(int side)
{
#if JUCE_LINUX
    return jpegtest::libjpegFile(side, side, false, true);
#else
    juce::Image image(juce::Image::RGB, side, side, false);
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels.setPixelColour(x, y, jpegtest::jpegColour(x, y));
    }
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality(0.95f);
    EXPECT_TRUE(format.writeImageToStream(image, out));
    const auto* data = static_cast<const juce::uint8*>(out.getData());
    return {data, data + out.getDataSize()};
#endif
}
} // namespace

// Each picture is made on the loader's own thread and handed over on the thread that owns the
// loader, through its message loop.
TEST(BackgroundLoader, LoadsOffTheOwnersThreadAndDeliversOnIt)
{
    std::atomic<bool> readOnAnotherThread{false};
    const auto owner = std::this_thread::get_id();
    BackgroundLoader loader({},
                            [&](const juce::File& file, const SvgBackgroundReader::View&, const StopSignal&)
                            {
                                readOnAnotherThread = std::this_thread::get_id() != owner;
                                return picture(file.getFileName().getIntValue());
                            });
    std::vector<Delivered> delivered;
    loader.onFinished = [&](int job, const juce::Image& image) {
        delivered.push_back({job, image.getWidth(), std::this_thread::get_id()});
    };

    const auto job = loader.load(juce::File::getCurrentWorkingDirectory().getChildFile("7"));
    EXPECT_TRUE(loader.isBusy());
    EXPECT_EQ(loader.busyJob(), job);
    EXPECT_EQ(loader.busyFile().getFileName(), "7");
    ASSERT_TRUE(eventually([&] { return !delivered.empty(); }));
    EXPECT_TRUE(readOnAnotherThread);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].job, job);
    EXPECT_EQ(delivered[0].width, 7);
    EXPECT_EQ(delivered[0].thread, owner);
    EXPECT_FALSE(loader.isBusy());
}

// A newer load stops the one in progress, whose picture never arrives; a cancelled one neither.
TEST(BackgroundLoader, ANewerLoadSupersedesTheOneInProgress)
{
    std::atomic<int> slowStarted{0};
    std::atomic<int> stopsSeen{0};
    BackgroundLoader loader({},
                            [&](const juce::File& file, const SvgBackgroundReader::View&, const StopSignal& stop)
                            {
                                if (file.getFileName() == "slow")
                                {
                                    ++slowStarted;
                                    while (!stop.raised())
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                    ++stopsSeen;
                                    return picture(1);
                                }
                                return picture(file.getFileName().getIntValue());
                            });
    std::vector<Delivered> delivered;
    loader.onFinished = [&](int job, const juce::Image& image) {
        delivered.push_back({job, image.getWidth(), std::this_thread::get_id()});
    };
    const auto folder = juce::File::getCurrentWorkingDirectory();

    loader.load(folder.getChildFile("slow"));
    ASSERT_TRUE(eventually([&] { return slowStarted == 1; }));
    const auto newest = loader.load(folder.getChildFile("3"));
    ASSERT_TRUE(eventually([&] { return !delivered.empty(); }));
    EXPECT_EQ(stopsSeen, 1);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].job, newest);
    EXPECT_EQ(delivered[0].width, 3);

    loader.load(folder.getChildFile("slow"));
    ASSERT_TRUE(eventually([&] { return slowStarted == 2; }));
    loader.cancel();
    EXPECT_FALSE(loader.isBusy());
    ASSERT_TRUE(eventually([&] { return stopsSeen == 2; }));
    ASSERT_TRUE(orvel::test::pumpPostedMessages());
    loader.deliverFinished();
    EXPECT_EQ(delivered.size(), 1u);
}

// Closing the editor while a large picture decodes stops the decode: the destructor waits only
// until the decoder notices its stop, the reader has returned when the destructor does, and the
// loader's thread is gone. On Linux
// the picture is a progressive JPEG, whose scans are all read before the first row comes out; the
// stop arrives while they are read. (The reader holds the decode at one of its questions until
// the stop is raised, so the stop lands mid-decode however busy the machine is.)
TEST(BackgroundLoader, DestructionStopsTheDecodeInProgressAndEndsItsThread)
{
    const auto file = largePicture(2048);
    int wholeDecodeQuestions = 0;
    ASSERT_TRUE(BackgroundImageReader::decodeBitmap(file.data(), file.size(),
                                                    [&]
                                                    {
                                                        ++wholeDecodeQuestions;
                                                        return true;
                                                    })
                    .isValid());
    constexpr int heldAt = 50;
    ASSERT_GT(wholeDecodeQuestions, 4 * heldAt);

    std::atomic<int> questions{0};
    std::atomic<bool> held{false}, returned{false};
    juce::Image decoded = picture(1); // written on the loader's thread, read once it has ended
    [[maybe_unused]] std::atomic<long> loaderThread{0};
    {
        BackgroundLoader loader({},
                                [&](const juce::File&, const SvgBackgroundReader::View&, const StopSignal& stop)
                                {
#if JUCE_LINUX
                                    loaderThread = static_cast<long>(::gettid());
#endif
                                    decoded = BackgroundImageReader::decodeBitmap(
                                        file.data(), file.size(),
                                        [&]
                                        {
                                            if (++questions == heldAt)
                                            {
                                                held = true;
                                                while (!stop.raised())
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                            }
                                            return !stop.raised();
                                        });
                                    returned = true;
                                    return decoded;
                                });
        loader.onFinished = [](int, const juce::Image&) { ADD_FAILURE() << "a picture after the loader was gone"; };
        loader.load(juce::File::getCurrentWorkingDirectory().getChildFile("big.jpg"));
        ASSERT_TRUE(eventually([&] { return held.load(); }));
    }
    EXPECT_TRUE(returned);
    EXPECT_FALSE(decoded.isValid());
    EXPECT_EQ(questions, heldAt) << "the decoder went on after its stop";
#if JUCE_LINUX
    // The kernel wakes a joining thread before it has taken the ended thread's entry away.
    EXPECT_TRUE(
        eventually([&] { return !juce::File("/proc/self/task/" + juce::String(loaderThread.load())).exists(); }));
#endif
    EXPECT_TRUE(orvel::test::pumpPostedMessages());
}

#if !JUCE_WINDOWS
// The editor's loader with a stand-in helper that sleeps for ever: the owner's thread goes on
// while it runs (it is drawn, not waited on), and destroying the loader ends it, and what it
// started, at once.
TEST(BackgroundLoader, AHelperThatSleepsLeavesTheOwnerFreeAndEndsWithTheLoader)
{
    const juce::TemporaryFile script, pidFile, children;
    ASSERT_TRUE(script.getFile().replaceWithText("#!/bin/sh\necho $$ > '" + pidFile.getFile().getFullPathName() +
                                                     "'\nsleep 100000 &\necho $! > '" +
                                                     children.getFile().getFullPathName() + "'\nwait\n",
                                                 false, false, "\n"));
    ASSERT_TRUE(script.getFile().setExecutePermission(true));
    const juce::TemporaryFile drawing(".svg");
    ASSERT_TRUE(drawing.getFile().replaceWithText(svgtest::svgOf("<rect width=\"4\" height=\"4\"/>")));
    const auto helper = script.getFile();
    const auto pidOf = [](const juce::File& file) { return file.loadFileAsString().trim().getIntValue(); };
    const auto alive = [](int pid) { return pid > 0 && ::kill(pid, 0) == 0; };
    {
        BackgroundLoader loader(
            svgtest::editorView(),
            [helper](const juce::File& file, const SvgBackgroundReader::View& view, const StopSignal& stop)
            {
                juce::MemoryBlock text;
                file.loadFileAsData(text);
                return SvgRenderProcess(helper)
                    .draw(static_cast<const char*>(text.getData()), text.getSize(), view, svgtest::testLimits(600),
                          &stop)
                    .image;
            });
        loader.onFinished = [](int, const juce::Image&) { ADD_FAILURE() << "a picture from a helper that sleeps"; };
        loader.load(drawing.getFile());
        // The owner's thread is free: it delivers its messages while the helper runs.
        ASSERT_TRUE(eventually([&] { return alive(pidOf(pidFile.getFile())) && alive(pidOf(children.getFile())); }));
        EXPECT_TRUE(orvel::test::pumpPostedMessages());
        EXPECT_TRUE(loader.isBusy());
    }
    // Gone with the loader: the helper and its child (reaped, or being reaped by the loader's
    // thread, which ends right after).
    for (const auto* file : {&pidFile, &children})
    {
        const auto pid = pidOf(file->getFile());
        EXPECT_TRUE(eventually(
            [&]
            {
                const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
                return !alive(pid) || stat.fromLastOccurrenceOf(")", false, false).trimStart().startsWith("Z");
            }))
            << pid;
    }
}
#endif
