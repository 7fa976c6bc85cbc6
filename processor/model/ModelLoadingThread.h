#pragma once

#include <deque>
#include <functional>
#include <juce_core/juce_core.h>

/// The model slot's loading thread "Pool": one thread, started at construction, that runs the
/// queued jobs one at a time in the order queued, each to its end. A job's closure is destroyed
/// on the thread right after the job ran.
///
/// Destruction asks the running job to stop (`juce::Thread::currentThreadShouldExit()` turns true
/// on this thread), drops the jobs not yet started (their closures are destroyed on the destroying
/// thread) and waits for the thread to leave, however long that takes: the thread is never killed.
/// A job must therefore end in bounded time once asked to stop, or at its owner's next step check.
///
/// Threads: addJob from any thread; construction and destruction on the owner's thread, never on
/// the loading thread itself.
class ModelLoadingThread final : private juce::Thread
{
public:
    ModelLoadingThread();
    ~ModelLoadingThread() override;

    /// Queues job behind every job queued before it. job must not be empty.
    void addJob(std::function<void()> job);

private:
    void run() override;
    /// Empty when the queue is or the thread is asked to leave.
    std::function<void()> takeNextJob();

    juce::CriticalSection queueLock;
    std::deque<std::function<void()>> queue; // queueLock
};
