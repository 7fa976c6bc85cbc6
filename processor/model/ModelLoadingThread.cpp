#include "processor/model/ModelLoadingThread.h"

ModelLoadingThread::ModelLoadingThread() : juce::Thread("Pool")
{
    startThread(juce::Thread::Priority::normal);
}

ModelLoadingThread::~ModelLoadingThread()
{
    // The flag goes up before the queue is emptied: a job taken after this finds nothing, one
    // taken before it is running and sees the request.
    signalThreadShouldExit();
    std::deque<std::function<void()>> dropped;
    {
        const juce::ScopedLock lock(queueLock);
        dropped.swap(queue);
    }
    // No time limit: a thread that has not had the processor for a while (a loaded machine, a
    // slow emulation layer) is late, not stuck, and one killed by force may leave the heap's or
    // the framework's locks held for whoever comes next.
    stopThread(-1);
}

void ModelLoadingThread::addJob(std::function<void()> job)
{
    jassert(job != nullptr);
    {
        const juce::ScopedLock lock(queueLock);
        queue.push_back(std::move(job));
    }
    notify();
}

std::function<void()> ModelLoadingThread::takeNextJob()
{
    const juce::ScopedLock lock(queueLock);
    if (queue.empty() || threadShouldExit())
        return {};
    auto job = std::move(queue.front());
    queue.pop_front();
    return job;
}

void ModelLoadingThread::run()
{
    while (!threadShouldExit())
    {
        auto job = takeNextJob();
        if (job == nullptr)
        {
            // The thread's event stays signalled when addJob or stopThread notifies before this
            // wait starts, so no wake-up is missed.
            wait(-1);
            continue;
        }

        try
        {
            job();
        }
        catch (...)
        {
            jassertfalse; // a job handles its own failures; one that escapes must not end the thread
        }
    }
}
