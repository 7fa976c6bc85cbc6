#include "editor/background/BackgroundLoader.h"

#include "SvgTestSupport.h"
#include "editor/background/SvgRenderProcess.h"
#include "tests/editor/EditorTestSupport.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#if !JUCE_WINDOWS
#include <csignal>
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

// Closing the editor while a bitmap decodes (which cannot be stopped) does not wait for the
// decode: it ends on its own thread, which a later loader joins. Were the destructor to wait, this
// test would never end.
TEST(BackgroundLoader, DestructionDoesNotWaitForADecodeThatCannotStop)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> started{false}, finished{false};
    {
        BackgroundLoader loader({},
                                [&](const juce::File&, const SvgBackgroundReader::View&, const StopSignal&)
                                {
                                    started = true;
                                    released.wait();
                                    finished = true;
                                    return picture(5);
                                });
        loader.onFinished = [](int, const juce::Image&) { ADD_FAILURE() << "a picture after the loader was gone"; };
        loader.load(juce::File::getCurrentWorkingDirectory().getChildFile("big.png"));
        ASSERT_TRUE(eventually([&] { return started.load(); }));
    }
    EXPECT_FALSE(finished);
    release.set_value();
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    // A new loader joins the thread left behind; nothing is delivered to anyone.
    BackgroundLoader next({}, [](const juce::File&, const SvgBackgroundReader::View&, const StopSignal&)
                          { return picture(1); });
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
