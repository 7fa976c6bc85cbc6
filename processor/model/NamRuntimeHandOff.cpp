#include "processor/model/NamRuntimeHandOff.h"

bool NamRuntimeHandOff::isInUse(const NamRuntime* runtime) const noexcept
{
    // The slots are read in the direction a runtime travels on the audio thread (published ->
    // candidate -> active -> fading), each store there preceding the next: a runtime that moves on
    // between two of these loads is therefore still seen in the slot it moved to.
    return runtime == published.load() || runtime == candidateHazard.load() || runtime == activeHazard.load() ||
           runtime == fadingHazard.load();
}

NamRuntime* NamRuntimeHandOff::acquirePublished() noexcept
{
    auto* runtime = published.load();

    for (;;)
    {
        candidateHazard.store(runtime);
        auto* again = published.load();

        if (again == runtime)
            return runtime;

        runtime = again;
    }
}

void NamRuntimeHandOff::holdOnAudioThread(NamRuntime* active, NamRuntime* fading) noexcept
{
    // Fading first: at a swap the old active runtime moves to the fading slot while the active
    // slot still names it, and the new one is still the candidate, so neither is ever unannounced.
    fadingHazard.store(fading);
    activeHazard.store(active);
}

void NamRuntimeHandOff::resetAudioSide() noexcept
{
    candidateHazard.store(nullptr);
    activeHazard.store(nullptr);
    fadingHazard.store(nullptr);
}
