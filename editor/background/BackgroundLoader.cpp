#include "editor/background/BackgroundLoader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/StopSignal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct BackgroundLoader::Shared
{
    struct Job
    {
        int id = 0;
        juce::File file;
        std::shared_ptr<StopSignal> stop;
        juce::Image picture; // once finished
    };

    Shared(SvgBackgroundReader::View v, Reader r, juce::AsyncUpdater* o) : view(v), reader(std::move(r)), owner(o) {}

    const SvgBackgroundReader::View view;
    const Reader reader;

    std::mutex lock;
    std::condition_variable wake;  // the thread: a job or leaving
    std::condition_variable ended; // the owner: workerEnded
    std::optional<Job> pending, running, finished;
    int lastId = 0;
    bool leaving = false, workerEnded = false;
    juce::AsyncUpdater* owner; // null once the owner is gone
    std::thread worker;

    static void work(std::shared_ptr<Shared> self)
    {
        std::unique_lock<std::mutex> held(self->lock);
        for (;;)
        {
            self->wake.wait(held, [&] { return self->leaving || self->pending.has_value(); });
            if (self->leaving)
                break;
            auto job = std::move(*self->pending);
            self->pending.reset();
            self->running = job;
            held.unlock();
            juce::Image picture;
            try
            {
                picture = self->reader(job.file, self->view, *job.stop);
            }
            catch (...)
            {
                // A reader that throws (out of memory decoding a bitmap) loads nothing.
            }
            held.lock();
            self->running.reset();
            if (!job.stop->raised() && !self->leaving)
            {
                job.picture = std::move(picture);
                self->finished = std::move(job);
                if (self->owner != nullptr)
                    self->owner->triggerAsyncUpdate();
            }
        }
        self->workerEnded = true;
        self->ended.notify_all();
    }
};

namespace
{
// Threads whose loader is gone while they still decode a bitmap (a helper is always ended at
// once). They end by themselves; each is joined once it has, at the latest when the program or
// the plug-in unloads.
class LingeringWorkers
{
public:
    static LingeringWorkers& instance()
    {
        static LingeringWorkers workers;
        return workers;
    }

    void adopt(std::thread thread, std::function<bool()> isEnded, std::function<void()> waitEnded)
    {
        const std::lock_guard<std::mutex> held(lock);
        joinEnded();
        entries.push_back({std::move(thread), std::move(isEnded), std::move(waitEnded)});
    }

    void joinEndedNow()
    {
        const std::lock_guard<std::mutex> held(lock);
        joinEnded();
    }

    ~LingeringWorkers()
    {
        for (auto& entry : entries)
        {
            entry.waitEnded();
#if JUCE_WINDOWS
            // Unloading holds the system's loader lock, which a thread's exit needs: once the
            // thread has left its work it is let go rather than joined.
            entry.thread.detach();
#else
            entry.thread.join();
#endif
        }
    }

private:
    void joinEnded()
    {
        for (auto entry = entries.begin(); entry != entries.end();)
        {
            if (entry->isEnded())
            {
                entry->thread.join();
                entry = entries.erase(entry);
            }
            else
                ++entry;
        }
    }

    struct Entry
    {
        std::thread thread;
        std::function<bool()> isEnded;
        std::function<void()> waitEnded;
    };
    std::mutex lock;
    std::vector<Entry> entries;
};
} // namespace

BackgroundLoader::BackgroundLoader(SvgBackgroundReader::View viewToDraw, Reader reader) : view(viewToDraw)
{
    if (reader == nullptr)
        reader = [](const juce::File& file, const SvgBackgroundReader::View& v, const StopSignal& stop)
        { return BackgroundImageReader::load(file, v, &stop); };
    shared = std::make_shared<Shared>(view, std::move(reader), static_cast<juce::AsyncUpdater*>(this));
    LingeringWorkers::instance().joinEndedNow();
    shared->worker = std::thread(&Shared::work, shared);
}

BackgroundLoader::~BackgroundLoader()
{
    std::thread worker;
    {
        const std::lock_guard<std::mutex> held(shared->lock);
        shared->leaving = true;
        shared->owner = nullptr;
        if (shared->running.has_value())
            shared->running->stop->raise();
        shared->pending.reset();
        shared->finished.reset();
        worker = std::move(shared->worker);
    }
    shared->wake.notify_all();
    cancelPendingUpdate();

    // A helper ends at once, and the thread with it; only a bitmap decode keeps it longer.
    bool ended = false;
    {
        std::unique_lock<std::mutex> held(shared->lock);
        ended = shared->ended.wait_for(held, std::chrono::milliseconds(100), [this] { return shared->workerEnded; });
    }
    if (ended)
    {
        worker.join();
        return;
    }
    auto self = shared;
    LingeringWorkers::instance().adopt(
        std::move(worker),
        [self]
        {
            const std::lock_guard<std::mutex> held(self->lock);
            return self->workerEnded;
        },
        [self]
        {
            std::unique_lock<std::mutex> held(self->lock);
            self->ended.wait(held, [&] { return self->workerEnded; });
        });
}

int BackgroundLoader::load(const juce::File& file)
{
    const std::lock_guard<std::mutex> held(shared->lock);
    if (shared->running.has_value())
        shared->running->stop->raise();
    shared->finished.reset();
    shared->pending = Shared::Job{++shared->lastId, file, std::make_shared<StopSignal>(), {}};
    shared->wake.notify_all();
    return shared->lastId;
}

void BackgroundLoader::cancel()
{
    const std::lock_guard<std::mutex> held(shared->lock);
    if (shared->running.has_value())
        shared->running->stop->raise();
    shared->pending.reset();
    shared->finished.reset();
}

void BackgroundLoader::deliverFinished()
{
    std::optional<Shared::Job> done;
    {
        const std::lock_guard<std::mutex> held(shared->lock);
        done.swap(shared->finished);
    }
    if (done.has_value() && onFinished != nullptr)
        onFinished(done->id, done->picture);
}

void BackgroundLoader::handleAsyncUpdate()
{
    deliverFinished();
}

namespace
{
template <typename Job>
const Job* busy(const std::optional<Job>& pending, const std::optional<Job>& running,
                const std::optional<Job>& finished)
{
    if (finished.has_value())
        return &*finished;
    if (pending.has_value())
        return &*pending;
    if (running.has_value() && !running->stop->raised())
        return &*running;
    return nullptr;
}
} // namespace

bool BackgroundLoader::isBusy() const
{
    const std::lock_guard<std::mutex> held(shared->lock);
    return busy(shared->pending, shared->running, shared->finished) != nullptr;
}

juce::File BackgroundLoader::busyFile() const
{
    const std::lock_guard<std::mutex> held(shared->lock);
    const auto* job = busy(shared->pending, shared->running, shared->finished);
    return job != nullptr ? job->file : juce::File();
}

int BackgroundLoader::busyJob() const
{
    const std::lock_guard<std::mutex> held(shared->lock);
    const auto* job = busy(shared->pending, shared->running, shared->finished);
    return job != nullptr ? job->id : 0;
}
