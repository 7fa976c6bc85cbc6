/*
 * Tests a job queue that runs work on its own thread. Jobs run one at a time, in the order they
 * were added, on a single thread named "Pool". Destroying the loader asks the running job to stop
 * through the thread's exit flag and drops the jobs still queued, destroying their closures.
 * Destruction also waits for the thread to finish, however late it does. Each test creates its own
 * loader and shares nothing with the others.
 */
#include "processor/model/ModelLoadingThread.h"

#include "ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using orvel::test::waitUntil;

namespace
{
// How late the thread leaves in the tests below: well past any give-up time a stop might have.
constexpr std::chrono::seconds lateBy{1};

// Becomes true on the loader's thread once a stop is requested; jobs poll it through waitUntil.
bool stopRequested()
{
    return juce::Thread::currentThreadShouldExit();
}

TEST(ModelLoadingThread, RunsJobsOneAtATimeInTheOrderQueuedOnOneThreadNamedPool)
{
    constexpr int jobCount = 20;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<juce::String> names;
    std::atomic<int> running{0}, mostAtOnce{0};
    std::promise<void> allRan;

    ModelLoadingThread loader;
    for (int i = 0; i < jobCount; ++i)
        loader.addJob(
            [&, i]
            {
                // Tracks the peak number of jobs running at once; the sleep leaves room for a
                // second job to overlap, which would push the peak past 1.
                const int now = ++running;
                mostAtOnce.store(std::max(mostAtOnce.load(), now));
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // room for an overlap
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    order.push_back(i);
                    threads.push_back(std::this_thread::get_id());
                    names.push_back(juce::Thread::getCurrentThread()->getThreadName());
                }
                --running;
                // Only the last-queued job fulfils the promise; the order check then shows whether
                // any job ran after it.
                if (i == jobCount - 1)
                    allRan.set_value();
            });
    // The 30 s bound turns a stuck queue into a failure instead of a hang.
    ASSERT_EQ(allRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> expectedOrder(jobCount);
    for (int i = 0; i < jobCount; ++i)
        expectedOrder[(size_t) i] = i;
    EXPECT_EQ(order, expectedOrder);
    EXPECT_EQ(mostAtOnce.load(), 1);
    for (int i = 0; i < jobCount; ++i)
    {
        EXPECT_EQ(threads[(size_t) i], threads[0]) << i;
        EXPECT_EQ(names[(size_t) i], "Pool") << i;
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(ModelLoadingThread, DestructionAsksTheRunningJobToStopAndDropsTheQueuedOnes)
{
    std::promise<void> started;
    std::atomic<bool> sawStopRequest{false}, queuedJobRan{false};
    // use_count counts the test's copy plus each live closure, so 1 after reset means the three
    // queued closures were destroyed rather than left stored.
    const auto token = std::make_shared<int>(0); // held by the queued jobs' closures

    auto loader = std::make_unique<ModelLoadingThread>();
    loader->addJob(
        [&]
        {
            started.set_value();
            // Blocks until the loader asks the thread to stop; waitUntil returns true only if that
            // request came within 30 s.
            sawStopRequest.store(waitUntil(stopRequested, std::chrono::seconds(30)));
        });
    for (int i = 0; i < 3; ++i)
        loader->addJob([&, token] { queuedJobRan.store(true); });
    // Makes sure the first job is running, not still queued, when the loader is destroyed.
    started.get_future().wait();

    loader.reset();
    EXPECT_TRUE(sawStopRequest.load());
    EXPECT_FALSE(queuedJobRan.load());
    EXPECT_EQ(token.use_count(), 1); // the dropped closures are gone
}

// Destruction waits for the thread to leave however late it does, here a second after the stop
// request, as late as a thread that waits that long for a processor on a loaded machine or under a
// slow emulation layer. A thread given up on and killed would leave `done` unset.
TEST(ModelLoadingThread, DestructionWaitsForTheThreadHoweverLateItLeaves)
{
    // Sets done only after sleeping lateBy in its destructor, so done shows that destruction has
    // finished.
    struct DoneWhenDestroyed
    {
        explicit DoneWhenDestroyed(std::atomic<bool>& flag) : done(flag) {}
        std::atomic<bool>& done;
        ~DoneWhenDestroyed()
        {
            std::this_thread::sleep_for(lateBy);
            done.store(true);
        }
    };
    struct Row
    {
        const char* name;
        std::function<std::function<void()>(std::atomic<bool>& done, std::promise<void>& started)> makeJob;
    };
    const Row rows[]{
        {"a job that goes on for a while after the stop request",
         [](std::atomic<bool>& done, std::promise<void>& started) -> std::function<void()>
         {
             return [&done, &started]
             {
                 started.set_value();
                 waitUntil(stopRequested, std::chrono::seconds(30));
                 std::this_thread::sleep_for(lateBy);
                 done.store(true);
             };
         }},
        {"a job whose closure takes a while to be destroyed on the thread",
         [](std::atomic<bool>& done, std::promise<void>& started) -> std::function<void()>
         {
             // Only the closure holds this pointer, so its slow destructor runs on the thread when
             // the job is destroyed after returning.
             auto slow = std::make_shared<DoneWhenDestroyed>(done);
             return [slow, &started]
             {
                 started.set_value();
                 waitUntil(stopRequested, std::chrono::seconds(30));
             };
         }},
    };

    for (const auto& row : rows)
    {
        std::atomic<bool> done{false};
        std::promise<void> started;
        auto loader = std::make_unique<ModelLoadingThread>();
        loader->addJob(row.makeJob(done, started));
        started.get_future().wait();

        // done is read right after reset, so it is true only if destruction waited the extra
        // second after its stop request.
        loader.reset();
        EXPECT_TRUE(done.load()) << row.name;
    }
}
} // namespace
