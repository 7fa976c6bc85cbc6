#pragma once

#include <atomic>

class NamRuntime;

/// Hands the published model runtime to the audio thread without a lock.
///
/// Why not std::atomic<std::shared_ptr>: libstdc++ 12 implements it (and the older
/// std::atomic_load/atomic_store on shared_ptr) with a lock (a spin bit that may wait on a futex,
/// or a mutex pool), so the audio thread could block or make a system call. Here the publisher
/// stores a plain pointer; ownership stays with the processor's retire list. The audio thread
/// announces every runtime it may touch in hazard slots, and the retire list frees a runtime only
/// when it is neither published nor announced (isInUse).
///
/// The audio side follows the hazard-pointer protocol: acquirePublished() announces the loaded
/// pointer and checks that it is still the published one, so a runtime that a publisher had
/// already replaced and found unannounced is never used. All operations are sequentially
/// consistent; the publisher's replacement happens before its isInUse() check.
///
/// Threads: publish/isInUse on the publishing threads (serialised by the processor's pathLock);
/// acquirePublished/holdOnAudioThread on the audio thread only; resetAudioSide only while the
/// audio thread is stopped (prepareToPlay).
class NamRuntimeHandOff
{
public:
    /// Makes runtime (or nothing) the published one.
    void publish(NamRuntime* runtime) noexcept { published.store(runtime); }

    NamRuntime* getPublished() const noexcept { return published.load(); }

    /// True when runtime is published or announced by the audio thread; a runtime for which this
    /// is false after it was replaced may be freed.
    bool isInUse(const NamRuntime* runtime) const noexcept;

    /// Audio thread: the published runtime, announced so that it stays alive until the next call
    /// (or as long as holdOnAudioThread names it). Lock-free; it retries only while a publisher
    /// replaces the runtime between its two loads.
    NamRuntime* acquirePublished() noexcept;

    /// Audio thread: announces the runtimes it keeps (the running and the fading one). Call after
    /// every change, before the old values are dropped for good.
    void holdOnAudioThread(NamRuntime* active, NamRuntime* fading) noexcept;

    /// Clears the audio side's announcements (audio thread stopped).
    void resetAudioSide() noexcept;

private:
    std::atomic<NamRuntime*> published{nullptr};
    std::atomic<NamRuntime*> candidateHazard{nullptr};
    std::atomic<NamRuntime*> activeHazard{nullptr};
    std::atomic<NamRuntime*> fadingHazard{nullptr};

    static_assert(std::atomic<NamRuntime*>::is_always_lock_free);
};
