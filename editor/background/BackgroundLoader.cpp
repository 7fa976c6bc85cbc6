/*
 * Runs picture loads on one worker thread, keeping at most one pending, one running and one
 * finished job in Shared under a single mutex. load and cancel raise the running job's StopSignal
 * and replace or drop the pending one. The worker moves the pending job to running, calls the
 * reader with the lock released, then stores the picture as finished and posts an async update.
 * That update hands the picture to onFinished on the owner's thread. The destructor sets leaving,
 * stops the running job, joins the worker and cancels any posted update.
 */
#include "editor/background/BackgroundLoader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/StopSignal.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

struct BackgroundLoader::Shared
{
    struct Job
    {
        int id = 0;
        juce::File file;
        std::shared_ptr<StopSignal> stop;
        juce::Image picture; // once finished
    };

    Shared(SvgBackgroundReader::View v, Reader r, juce::AsyncUpdater& o) : view(v), reader(std::move(r)), owner(o) {}

    const SvgBackgroundReader::View view;
    const Reader reader;
    juce::AsyncUpdater& owner;

    std::mutex lock;
    std::condition_variable wake; // the thread: a job or leaving
    std::optional<Job> pending, running, finished;
    int lastId = 0;
    bool leaving = false;
    std::thread worker;

    void work()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            // Checking leaving first drops a pending job at destruction; the predicate also
            // absorbs spurious wake-ups.
            wake.wait(held, [&] { return leaving || pending.has_value(); });
            if (leaving)
                return;
            auto job = std::move(*pending);
            pending.reset();
            // running shares the job's StopSignal, so load, cancel and the destructor can raise it
            // while the reader works unlocked.
            running = job;
            // Released during the read so load, cancel and the getters never wait on a decode.
            held.unlock();
            juce::Image picture;
            try
            {
                picture = reader(job.file, view, *job.stop);
            }
            catch (...)
            {
                // A reader that throws (out of memory decoding a bitmap) loads nothing.
            }
            held.lock();
            running.reset();
            // A job stopped while it was read is dropped here, so a superseded picture never
            // reaches finished.
            if (!job.stop->raised() && !leaving)
            {
                job.picture = std::move(picture);
                finished = std::move(job);
                owner.triggerAsyncUpdate();
            }
        }
    }
};

BackgroundLoader::BackgroundLoader(SvgBackgroundReader::View viewToDraw, Reader reader) : view(viewToDraw)
{
    if (reader == nullptr)
        reader = [](const juce::File& file, const SvgBackgroundReader::View& v, const StopSignal& stop)
        { return BackgroundImageReader::load(file, v, &stop); };
    shared = std::make_unique<Shared>(view, std::move(reader), static_cast<juce::AsyncUpdater&>(*this));
    // The worker holds a raw pointer to Shared; this is sound because the destructor joins it
    // before the unique_ptr frees Shared.
    shared->worker = std::thread([s = shared.get()] { s->work(); });
}

BackgroundLoader::~BackgroundLoader()
{
    {
        const std::lock_guard<std::mutex> held(shared->lock);
        shared->leaving = true;
        if (shared->running.has_value())
            shared->running->stop->raise();
        shared->pending.reset();
        shared->finished.reset();
    }
    shared->wake.notify_all();
    // The reader leaves soon after its stop: a helper is ended at once, a bitmap decode within a
    // row of its picture.
    shared->worker.join();
    // The worker posts nothing once leaving is set, but an update posted earlier may still be
    // queued for this object.
    cancelPendingUpdate();
}

int BackgroundLoader::load(const juce::File& file)
{
    const std::lock_guard<std::mutex> held(shared->lock);
    if (shared->running.has_value())
        shared->running->stop->raise();
    shared->finished.reset();
    // lastId is incremented before use, so numbers start at 1 and busyJob can use 0 for none.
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
        // Taken out under the lock and delivered without it, so onFinished may call load or
        // cancel; a second call finds nothing.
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
// Order matters: finished, then pending, then a running job not yet stopped. After load(B) while A
// runs, A is stopped and B pending, so B is reported.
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
