#include "processor/model/NeuralModelSlot.h"

#include "core/ModelLoader.h"
#include "processor/files/FileSystemPath.h"
#include "processor/files/QuotedText.h"
#include "processor/files/WellFormedUtf8.h"
#include "processor/model/ModelFileReader.h"
#include "runtime/NamRuntime.h"

#include <cmath>
#include <stdexcept>
#include <string>

NeuralModelSlot::NeuralModelSlot(juce::CriticalSection& lock) : pathLock(lock) {}

NeuralModelSlot::~NeuralModelSlot()
{
    close(); // the loader's destruction then stops its running job and waits for its thread
}

void NeuralModelSlot::close()
{
    // A load still running must not publish into an owner being torn down; it stops at its next
    // step. No purge job may be queued from here on either: one queued by a load that ends
    // meanwhile would outlive the members it reads.
    const juce::ScopedLock lock(pathLock);
    ++generation;
    closing = true;
}

void NeuralModelSlot::prepare(double newSampleRate)
{
    matchGainDb.store(0.0f);
    // The rate changes together with the generation: a request that takes the lock after this
    // builds for the new rate, one before it is superseded.
    const juce::ScopedLock lock(pathLock);
    sampleRate.store(newSampleRate);
    clearPublished();
}

void NeuralModelSlot::resumeAfterPrepare()
{
    purgeRetired(); // the audio thread is stopped and the chain holds no runtime any more

    juce::String path;
    bool keepPath = false;
    {
        const juce::ScopedLock lock(pathLock);
        path = pendingPath;
        keepPath = pendingPathKept;
    }
    if (path.isNotEmpty())
        request(path, keepPath);
}

void NeuralModelSlot::request(const juce::String& path, bool keepPathOnFailure)
{
    if (path.isEmpty())
    {
        unload();
        return;
    }

    LoadJob job{path, 0, 0.0, keepPathOnFailure};
    {
        const juce::ScopedLock lock(pathLock);
        job.generation = ++generation;
        // Read after the generation moved on, under the lock prepareToPlay stores it under: the
        // newest request always carries the newest rate.
        job.sampleRate = sampleRate.load();
        pendingPath = path;
        pendingPathKept = keepPathOnFailure;
        statusText = "NAM: Loading " + QuotedText::fileName(path);
    }

    ++loadJobsInFlight;
    loader.addJob([this, job] { runLoadJob(job); });
}

void NeuralModelSlot::unload()
{
    {
        const juce::ScopedLock lock(pathLock);
        clearPublished();
        pendingPath = {};
        pendingPathKept = false;
        loadedPath = {};
        statusText = "NAM: Off";
    }
    purgeRetired();
}

void NeuralModelSlot::clearPublished()
{
    // The generation moves first: a job finishing now (one built for the old sample rate, when
    // prepareToPlay is the caller) then finds itself superseded and publishes nothing.
    ++generation;
    handOff.publish(nullptr);
}

bool NeuralModelSlot::takeUnused(std::vector<std::shared_ptr<NamRuntime>>& unused)
{
    bool stillHeld = false;
    for (auto& retired : retireList)
    {
        if (retired.use_count() == 1 && !handOff.isInUse(retired.get()))
            unused.push_back(std::move(retired));
        else if (retired.get() != handOff.getPublished())
            stillHeld = true;
    }
    std::erase(retireList, nullptr);
    return stillHeld;
}

void NeuralModelSlot::purgeRetired()
{
    std::vector<std::shared_ptr<NamRuntime>> unused;
    {
        const juce::ScopedLock lock(pathLock);
        if (takeUnused(unused) && !closing)
        {
            // The audio thread lets go of a runtime within a crossfade, but nothing tells this
            // side when: look again now and then. A newer request (or destruction) ends the wait;
            // a load purges when it finishes.
            const auto queuedAt = generation.load();
            loader.addJob(
                [this, queuedAt]
                {
                    for (;;)
                    {
                        juce::Thread::sleep(10);
                        std::vector<std::shared_ptr<NamRuntime>> freed;
                        {
                            const juce::ScopedLock retryLock(pathLock);
                            if (generation.load() != queuedAt || juce::Thread::currentThreadShouldExit() ||
                                !takeUnused(freed))
                                break;
                        }
                    }
                });
        }
    }
    unused.clear(); // freed outside the lock: the editor's status reads take it
}

void NeuralModelSlot::runLoadJob(const LoadJob& job)
{
    struct Finished
    {
        std::atomic<int>& count;
        ~Finished() { --count; }
    } finished{loadJobsInFlight};

    const auto isNewest = [&] { return generation.load() == job.generation; };
    // A superseded or abandoned job stops at its next step; what it built dies here, on the
    // loading thread.
    const auto stepDone = [&](LoadStep step)
    {
        if (loadStepHook)
            loadStepHook(step, job);
        return isNewest();
    };

    if (!isNewest())
        return;

    try
    {
        // The path is used as a file only: a relative path (resolved against whatever the working
        // directory is) or a device, pipe or directory is refused.
        if (!toFileSystemPath(job.path).is_absolute())
            throw std::runtime_error("Model path is not absolute: " + QuotedText::path(job.path).toStdString());
        // What plays must be what a saved state names, and a state carries only characters XML
        // allows.
        if (!WellFormedUtf8::isXmlText(job.path))
            throw std::runtime_error("Model path holds characters a saved state cannot carry: " +
                                     QuotedText::path(job.path).toStdString());

        nam::ModelData data;
        nam::readModelDataFromText(readModelFile(job.path, isNewest), data);
        if (!stepDone(LoadStep::fileRead))
            return;

        const double modelRate = data.sampleRate > 0.0 ? data.sampleRate : 48000.0;
        auto model = nam::createModel(std::move(data));
        if (model == nullptr)
            throw std::runtime_error("NAM returned an empty model");
        if (!stepDone(LoadStep::modelBuilt))
            return;

        // The runtime's reset only sizes the model; the warm-up (the long part) follows as a
        // step of its own, so that an abandoned job does not run it.
        auto* modelToWarm = model.get();
        const bool warmUp = modelToWarm->getWarmUpOnReset();
        modelToWarm->setWarmUpOnReset(false);
        auto runtime = std::make_shared<NamRuntime>(std::move(model), job.sampleRate, modelRate);
        modelToWarm->setWarmUpOnReset(warmUp);
        if (warmUp)
            modelToWarm->warmUp();
        if (!stepDone(LoadStep::warmedUp))
            return;

        {
            const juce::ScopedLock lock(pathLock);
            if (!isNewest())
                return;

            retireList.push_back(runtime);
            handOff.publish(runtime.get());
            loadedPath = job.path;

            statusText =
                "NAM: " + QuotedText::fileName(job.path) + " | " + juce::String((juce::int64) modelRate) + " Hz";
            if (std::abs(modelRate - job.sampleRate) > 0.1)
                statusText += " [Resampled]";
        }
        runtime.reset();
        if (loadStepHook)
            loadStepHook(LoadStep::published, job);
    }
    catch (const std::exception& e)
    {
        const juce::ScopedLock lock(pathLock);

        if (!isNewest())
            return;
        // A path restored from a state stays requested, so saving again still names it.
        if (!job.keepPathOnFailure)
            pendingPath = loadedPath;
        // The engine's text may quote the file (the json library's does, whole).
        statusText = "NAM: Load failed; previous model retained. " + QuotedText::message(e.what());
    }
    purgeRetired();
}

juce::String NeuralModelSlot::getStatusText() const
{
    const juce::ScopedLock lock(pathLock);
    return statusText;
}

juce::String NeuralModelSlot::getRequestedPath() const
{
    const juce::ScopedLock lock(pathLock);
    return pendingPath;
}

int NeuralModelSlot::getRetainedRuntimeCount() const
{
    const juce::ScopedLock lock(pathLock);
    return (int) retireList.size();
}
