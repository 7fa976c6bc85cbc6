#pragma once

#include "processor/model/ModelLoadingThread.h"
#include "processor/model/NamRuntimeHandOff.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

class NamRuntime;

/// The processor's neural model slot: loads `.nam` files on its one loading thread "Pool", hands the
/// newest runtime to the audio thread through `NamRuntimeHandOff`, keeps every runtime it published
/// until the audio thread has let go of it, and keeps the status text the editor shows.
///
/// Threads: requests, unload and the getters on the message or wrapper thread; `prepare` and
/// `resumeAfterPrepare` on the wrapper's thread while the audio thread is stopped. The audio thread
/// only reads the hand-off and writes the match gain. `pathLock` (the processor's, shared with the
/// cabinet slots) guards the paths, status and retire list and is never taken on the audio thread.
class NeuralModelSlot
{
public:
    /// One load request as the loading thread runs it.
    struct LoadJob
    {
        juce::String path;
        std::int64_t generation = 0;
        double sampleRate = 48000.0;
        /// Set for a path restored from a state: a failure leaves it the requested path.
        bool keepPathOnFailure = false;
    };

    /// The steps of a load job in order. After each one the job stops if its request is no
    /// longer the newest (a newer request, an unload, prepare or close).
    enum class LoadStep
    {
        fileRead,
        modelBuilt,
        warmedUp,
        published
    };

    explicit NeuralModelSlot(juce::CriticalSection& pathLock);
    /// Closes the slot (see close) and waits for the loading thread to end, without a time limit.
    ~NeuralModelSlot();

    /// An empty path unloads. The path must name a regular file by its absolute path, or the load
    /// fails with the status text saying so. With keepPathOnFailure (a path from a restored state)
    /// a failed load leaves the path requested, also for the reload at the next prepare.
    void request(const juce::String& path, bool keepPathOnFailure);
    /// Publishes nothing from now on and sets "NAM: Off".
    void unload();

    /// Audio thread stopped: stores the rate and empties the published slot, so that every load
    /// in flight (built for the old rate) publishes nothing.
    void prepare(double sampleRate);
    /// Audio thread stopped, chain prepared: frees what the audio thread held and requests the
    /// pending path again for the new rate.
    void resumeAfterPrepare();
    /// Stops every load in flight at its next step and queues no purge job from now on (the owner
    /// is being torn down).
    void close();

    bool isLoaded() const noexcept { return handOff.getPublished() != nullptr; }
    juce::String getStatusText() const;
    /// The requested model path (the one the state saves).
    juce::String getRequestedPath() const;
    /// True when no load job is queued or running.
    bool isIdle() const noexcept { return loadJobsInFlight.load() == 0; }
    /// Runtimes still owned by the slot: the published one and those the audio thread may still hold.
    int getRetainedRuntimeCount() const;

    NamRuntimeHandOff& getHandOff() noexcept { return handOff; }
    /// Written by the audio thread (the amplifier stage), read by the editor; 0 without a model.
    std::atomic<float>& getMatchGainDb() noexcept { return matchGainDb; }
    float getMatchGainDbValue() const noexcept { return matchGainDb.load(); }
    /// The rate the slot builds for (written under pathLock).
    const std::atomic<double>& getSampleRate() const noexcept { return sampleRate; }

    /// Tests only: called on the loading thread after each step (for `published`, once the
    /// runtime is published and pathLock released). Set it while no load is queued or running.
    /// `juce::Thread::currentThreadShouldExit()` in it turns true once the slot is being destroyed.
    std::function<void(LoadStep, const LoadJob&)> loadStepHook;

private:
    void runLoadJob(const LoadJob& job);
    /// pathLock held: stops every load in flight from publishing and empties the published slot.
    void clearPublished();
    /// Frees the retired runtimes the audio thread can no longer reach (outside pathLock); while
    /// it still holds one, a loading-thread job keeps trying until it lets go or a newer request
    /// comes.
    void purgeRetired();
    /// pathLock held: moves the unreachable retired runtimes into unused; true when a runtime that
    /// is not the published one stays behind (still held by the audio thread).
    bool takeUnused(std::vector<std::shared_ptr<NamRuntime>>& unused);

    juce::CriticalSection& pathLock;
    std::atomic<std::int64_t> generation{0};
    std::atomic<int> loadJobsInFlight{0}; // load jobs queued or running (not purge jobs)
    std::atomic<double> sampleRate{48000.0};
    std::atomic<float> matchGainDb{0.0f};

    // The published runtime goes to the audio thread as a plain pointer through a lock-free
    // hand-off (see NamRuntimeHandOff for why not an atomic shared_ptr); the retire list owns every
    // runtime ever published until the hand-off reports it unused, and is purged on the loading,
    // message and preparing threads (or at destruction), so the audio thread never frees one.
    NamRuntimeHandOff handOff;
    std::vector<std::shared_ptr<NamRuntime>> retireList; // pathLock
    bool closing = false;                                // pathLock

    juce::String pendingPath, loadedPath, statusText{"NAM: Ready to load"}; // pathLock
    bool pendingPathKept = false;                                           // pathLock

    // Last, so that it is destroyed first: no job outlives the members it reads.
    ModelLoadingThread loader;
};
