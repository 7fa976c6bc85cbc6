#include "processor/TarnAudioProcessor.h"

#include "core/ConfigParserRegistry.h"
#include "core/ModelLoader.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "processor/cabinet/ImpulseResponseReader.h"
#include "processor/model/ModelFileReader.h"
#include "runtime/NamRuntime.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace
{
constexpr int fixedLatencySamples = 128;
constexpr int minimumProcessingBlock = 128;
constexpr int maxSubBlock = 128;

juce::String fileNameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);
}
} // namespace

juce::AudioProcessor::BusesProperties TarnAudioProcessor::makeBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

TarnAudioProcessor::TarnAudioProcessor()
    : juce::AudioProcessor(makeBuses()), parameters(*this, &undoManager, "Parameters", createParameterLayout())
{
    nam::ensureBuiltinConfigParsers();

    namStatusText = "NAM: Ready to load";
}

TarnAudioProcessor::~TarnAudioProcessor()
{
    // A load still running must not publish into a processor being torn down; it stops at its
    // next step. No purge job may be queued from here on either: one queued by a load that ends
    // meanwhile would outlive the members it reads.
    {
        const juce::ScopedLock lock(pathLock);
        ++namLoadGeneration;
        namSlotClosing = true;
    }
    namLoadPool.removeAllJobs(true, -1);
}

const juce::String TarnAudioProcessor::getName() const
{
    return "Orvel";
}

void TarnAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    isPrepared.store(false);

    const auto maxBlock = juce::jmax(minimumProcessingBlock, samplesPerBlock);

    if (getLatencySamples() != fixedLatencySamples)
        setLatencySamples(fixedLatencySamples);

    const auto channels = juce::jmax(1, getMainBusNumOutputChannels());
    processSpec = {sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels};
    processingChannelCount = channels;

    namMatchGainDb.store(0.0f);
    {
        // The rate changes together with the generation: a request that takes the lock after
        // this builds for the new rate, one before it is superseded.
        const juce::ScopedLock lock(pathLock);
        currentSampleRate.store(sampleRate);
        clearPublishedNamRuntime();
    }

    snapshot.read();
    // The slots' responses go in before the stage is prepared, which then starts with them.
    cabinetSlots.loadForPrepare(chain.getCabinet(), sampleRate);
    chain.prepare(processSpec, snapshot);
    purgeRetiredNamRuntimes(); // the audio thread is stopped and the chain holds no runtime any more
    globalBypass.prepare(processSpec, snapshot.on(ParameterIds::globalBypass));
    lastHostPlaying = false;

    juce::String modelPath;
    bool keepModelPath = false;
    {
        const juce::ScopedLock lock(pathLock);
        modelPath = pendingNamPath;
        keepModelPath = pendingNamPathKept;
    }
    if (modelPath.isNotEmpty())
        requestNamModel(modelPath, keepModelPath);

    isPrepared.store(true);
}

void TarnAudioProcessor::releaseResources()
{
    isPrepared.store(false);
    chain.release();
    namMatchGainDb.store(0.0f);
}

//==============================================================================
void TarnAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();

    if (n > maxSubBlock)
    {
        // Views over the host's channel memory (no copy; AudioBuffer keeps up to 32 channel
        // pointers in place); all MIDI goes with the first view.
        juce::MidiBuffer noMidi;
        const auto channels = juce::jmin(2, buffer.getNumChannels());

        for (int offset = 0; offset < n; offset += maxSubBlock)
        {
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, offset,
                                          juce::jmin(maxSubBlock, n - offset));
            processBlock(view, offset == 0 ? midi : noMidi);
        }
        return;
    }

    processSubBlock(buffer, midi);
}

void TarnAudioProcessor::processSubBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    processLooperCommands();
    applyPendingCabinetIrs();
    handleMidiControllers(midi);

    const auto n = buffer.getNumSamples();

    if (n == 0)
        return;

    // The stages' lines and filters exist only once prepared, and only for the prepared channel
    // count: anything outside that is silenced rather than read out of bounds.
    const auto channels = isPrepared.load() ? juce::jmin(buffer.getNumChannels(), processingChannelCount, 2) : 0;

    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);

    if (channels == 0)
        return;

    snapshot.readOne(ParameterIds::globalBypass);
    globalBypass.setBypassed(snapshot.on(ParameterIds::globalBypass));
    globalBypass.captureDry(buffer, channels, n);

    ChainContext context{snapshot};
    context.sampleRate = (float) processSpec.sampleRate;
    context.numSamples = n;
    context.numInputs = juce::jmin(getTotalNumInputChannels(), channels);
    context.numOutputs = juce::jmin(getTotalNumOutputChannels(), channels);

    if (context.numInputs == 0)
    {
        buffer.clear();
        return;
    }

    snapshot.readOne(ParameterIds::inputTrimDb);
    chain.processInput(buffer, context);

    snapshot.read();
    chain.checkModelSlot(context);
    updateTempoAndTransport(context);
    chain.updateCoefficients(context);

    chain.process(buffer, context);
    lastHostPlaying = context.hostPlaying;

    globalBypass.applyCrossfade(buffer, context.numOutputs, n);

    chain.processOutput(buffer, context);
}

void TarnAudioProcessor::processLooperCommands() noexcept
{
    chain.processLooperCommands();
}

void TarnAudioProcessor::applyPendingCabinetIrs() noexcept
{
    cabinetSlots.applyPendingCabinetIrs(chain.getCabinet());
}

void TarnAudioProcessor::handleMidiControllers(const juce::MidiBuffer& midi) noexcept
{
    midiControllerMap.handleMidiControllers(midi);
}

double TarnAudioProcessor::getHostBpm(double fallback) const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                return *bpm;

    return fallback > 0.0 ? fallback : 120.0;
}

void TarnAudioProcessor::updateTempoAndTransport(ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = snapshot;
    const bool needTempo = p.on(delaySync) || p.on(killEnable) || (p.on(tremoloEnable) && p.on(tremoloSync)) ||
                           (p.on(metroEnable) && p.on(metroSync));
    const bool needTransport = p.on(killEnable) || p.on(metroSync);

    context.tempoBpm = needTempo ? getHostBpm((double) p.value(metroBpm)) : (double) p.value(metroBpm);
    context.tempoBpm = StageMath::boundTempo(context.tempoBpm);

    context.hostPlaying = true;
    if (needTransport)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                context.hostPlaying = position->getIsPlaying();

    if (!lastHostPlaying && context.hostPlaying)
        chain.restartTransportPhases();

    if (p.on(metroSync) && !context.hostPlaying)
        chain.silenceMetronomeClick();
}

//==============================================================================
void TarnAudioProcessor::loadNamModel(const juce::String& path)
{
    requestNamModel(path, false);
}

void TarnAudioProcessor::requestNamModel(const juce::String& path, bool keepPathOnFailure)
{
    if (path.isEmpty())
    {
        unloadNamModel();
        return;
    }

    NamLoadJob job{this, path, 0, 0.0, keepPathOnFailure};
    {
        const juce::ScopedLock lock(pathLock);
        job.generation = ++namLoadGeneration;
        // Read after the generation moved on, under the lock prepareToPlay stores it under: the
        // newest request always carries the newest rate.
        job.sampleRate = currentSampleRate.load();
        pendingNamPath = path;
        pendingNamPathKept = keepPathOnFailure;
        namStatusText = "NAM: Loading " + fileNameOf(path);
    }

    ++namLoadJobsInFlight;
    namLoadPool.addJob([job] { job.processor->runNamLoadJob(job); });
}

void TarnAudioProcessor::unloadNamModel()
{
    {
        const juce::ScopedLock lock(pathLock);
        clearPublishedNamRuntime();
        pendingNamPath = {};
        pendingNamPathKept = false;
        loadedNamPath = {};
        namStatusText = "NAM: Off";
    }
    purgeRetiredNamRuntimes();
}

void TarnAudioProcessor::clearPublishedNamRuntime()
{
    // The generation moves first: a job finishing now (one built for the old sample rate, when
    // prepareToPlay is the caller) then finds itself superseded and publishes nothing.
    ++namLoadGeneration;
    publishedNamRuntime.publish(nullptr);
}

bool TarnAudioProcessor::takeUnusedNamRuntimes(std::vector<std::shared_ptr<NamRuntime>>& unused)
{
    bool stillHeld = false;
    for (auto& retired : namRuntimeRetireList)
    {
        if (retired.use_count() == 1 && !publishedNamRuntime.isInUse(retired.get()))
            unused.push_back(std::move(retired));
        else if (retired.get() != publishedNamRuntime.getPublished())
            stillHeld = true;
    }
    std::erase(namRuntimeRetireList, nullptr);
    return stillHeld;
}

void TarnAudioProcessor::purgeRetiredNamRuntimes()
{
    std::vector<std::shared_ptr<NamRuntime>> unused;
    {
        const juce::ScopedLock lock(pathLock);
        if (takeUnusedNamRuntimes(unused) && !namSlotClosing)
        {
            // The audio thread lets go of a runtime within a crossfade, but nothing tells this
            // side when: look again now and then. A newer request (or destruction) ends the wait;
            // a load purges when it finishes.
            const auto generation = namLoadGeneration.load();
            namLoadPool.addJob(
                [this, generation]
                {
                    for (;;)
                    {
                        juce::Thread::sleep(10);
                        std::vector<std::shared_ptr<NamRuntime>> freed;
                        {
                            const juce::ScopedLock retryLock(pathLock);
                            if (namLoadGeneration.load() != generation || !takeUnusedNamRuntimes(freed))
                                break;
                        }
                    }
                });
        }
    }
    unused.clear(); // freed outside the lock: the editor's status reads take it
}

void TarnAudioProcessor::runNamLoadJob(const NamLoadJob& job)
{
    struct Finished
    {
        std::atomic<int>& count;
        ~Finished() { --count; }
    } finished{namLoadJobsInFlight};

    const auto isNewest = [&] { return namLoadGeneration.load() == job.generation; };
    // A superseded or abandoned job stops at its next step; what it built dies here, on the
    // loading thread.
    const auto stepDone = [&](NamLoadStep step)
    {
        if (namLoadStepHook)
            namLoadStepHook(step, job);
        return isNewest();
    };

    if (!isNewest())
        return;

    try
    {
        // The path is used as a file only: a relative path (resolved against whatever the working
        // directory is) or a device, pipe or directory is refused.
#if JUCE_WINDOWS
        const std::filesystem::path file(job.path.toWideCharPointer());
#else
        const std::filesystem::path file(job.path.toStdString());
#endif
        if (!file.is_absolute())
            throw std::runtime_error("Model path is not absolute: " + job.path.toStdString());

        nam::ModelData data;
        nam::readModelDataFromText(readModelFile(job.path, isNewest), data);
        if (!stepDone(NamLoadStep::fileRead))
            return;

        const double modelRate = data.sampleRate > 0.0 ? data.sampleRate : 48000.0;
        auto model = nam::createModel(std::move(data));
        if (model == nullptr)
            throw std::runtime_error("NAM returned an empty model");
        if (!stepDone(NamLoadStep::modelBuilt))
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
        if (!stepDone(NamLoadStep::warmedUp))
            return;

        {
            const juce::ScopedLock lock(pathLock);
            if (!isNewest())
                return;

            namRuntimeRetireList.push_back(runtime);
            publishedNamRuntime.publish(runtime.get());
            loadedNamPath = job.path;

            namStatusText = "NAM: " + fileNameOf(job.path) + " | " + juce::String((juce::int64) modelRate) + " Hz";
            if (std::abs(modelRate - job.sampleRate) > 0.1)
                namStatusText += " [Resampled]";
        }
        runtime.reset();
        if (namLoadStepHook)
            namLoadStepHook(NamLoadStep::published, job);
    }
    catch (const std::exception& e)
    {
        const juce::ScopedLock lock(pathLock);

        if (!isNewest())
            return;
        // A path restored from a state stays requested, so saving again still names it.
        if (!job.keepPathOnFailure)
            pendingNamPath = loadedNamPath;
        namStatusText = "NAM: Load failed; previous model retained. " + juce::String::fromUTF8(e.what());
    }
    purgeRetiredNamRuntimes();
}

bool TarnAudioProcessor::isNamModelLoaded() const noexcept
{
    return publishedNamRuntime.getPublished() != nullptr;
}

juce::String TarnAudioProcessor::getNamStatusText() const
{
    const juce::ScopedLock lock(pathLock);
    return namStatusText;
}

juce::String TarnAudioProcessor::getNamModelPath() const
{
    const juce::ScopedLock lock(pathLock);
    return pendingNamPath;
}

float TarnAudioProcessor::getNamMatchGainDb() const noexcept
{
    return namMatchGainDb.load();
}

bool TarnAudioProcessor::isNamLoadIdle() const
{
    return namLoadJobsInFlight.load() == 0;
}

int TarnAudioProcessor::getRetainedNamRuntimeCount() const
{
    const juce::ScopedLock lock(pathLock);
    return (int) namRuntimeRetireList.size();
}

//==============================================================================
bool TarnAudioProcessor::loadCabinetIr(int slot, const juce::File& file)
{
    return cabinetSlots.loadCabinetIr(slot, file.getFullPathName());
}

bool TarnAudioProcessor::loadCabinetIr(int slot, const juce::String& path)
{
    return cabinetSlots.loadCabinetIr(slot, path);
}

void TarnAudioProcessor::publishCabinetIr(int slot, std::shared_ptr<CabinetRequest> request)
{
    cabinetSlots.publishCabinetIr(slot, std::move(request));
}

void TarnAudioProcessor::loadDefaultCabinetIr(int slot)
{
    cabinetSlots.loadDefaultCabinetIr(slot);
}

void TarnAudioProcessor::clearCabinetIr(int slot)
{
    cabinetSlots.clearCabinetIr(slot);
}

bool TarnAudioProcessor::hasBothCabinetIrFiles() const
{
    return cabinetSlots.hasBothCabinetIrFiles();
}

juce::String TarnAudioProcessor::getCabinetSlotName(int slot) const
{
    return cabinetSlots.getCabinetSlotName(slot);
}

juce::String TarnAudioProcessor::getCabinetIrPath(int slot) const
{
    return cabinetSlots.getCabinetIrPath(slot);
}

juce::String TarnAudioProcessor::getCabinetLoadError() const
{
    return cabinetSlots.getLastError();
}

bool TarnAudioProcessor::autoAlignCabinetB()
{
    return cabinetSlots.autoAlignCabinetB();
}

float TarnAudioProcessor::getCabAlignCorrelation() const noexcept
{
    return cabinetSlots.getCabAlignCorrelation();
}

float TarnAudioProcessor::getCabAlignDelayMs() const noexcept
{
    return cabinetSlots.getCabAlignDelayMs();
}

bool TarnAudioProcessor::readImpulseResponseMono(const juce::File& file, std::vector<float>& samples,
                                                 double& sampleRate)
{
    return ImpulseResponseReader::readImpulseResponseMono(file, samples, sampleRate);
}

void TarnAudioProcessor::resampleTo48k(std::vector<float>& samples, double sampleRate)
{
    ImpulseResponseReader::resampleTo48k(samples, sampleRate);
}

void TarnAudioProcessor::restoreCabinetIrPath(int slot, const juce::String& path)
{
    cabinetSlots.restoreCabinetIrPath(slot, path);
}

double TarnAudioProcessor::getTailLengthSeconds() const
{
    return 20.0;
}

bool TarnAudioProcessor::acceptsMidi() const
{
    return true;
}

bool TarnAudioProcessor::producesMidi() const
{
    return false;
}

bool TarnAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* TarnAudioProcessor::createEditor()
{
    return new TarnAudioProcessorEditor(*this);
}

bool TarnAudioProcessor::hasEditor() const
{
    return true;
}

int TarnAudioProcessor::getNumPrograms()
{
    return 1;
}

int TarnAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TarnAudioProcessor::setCurrentProgram(int) {}

const juce::String TarnAudioProcessor::getProgramName(int)
{
    // Hosts and the VST3 validator refuse a program list entry without a name.
    return "Default";
}

void TarnAudioProcessor::changeProgramName(int, const juce::String&) {}

void TarnAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    processorState.save(destData);
}

void TarnAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    processorState.restore(data, sizeInBytes);
}

void TarnAudioProcessor::applyFactoryPreset(int index)
{
    FactoryPresets::applyFactoryPreset(*this, undoManager, index);
}

bool TarnAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::String TarnAudioProcessor::getBackgroundImagePath() const
{
    const juce::ScopedLock lock(pathLock);
    return backgroundImagePath;
}

void TarnAudioProcessor::setBackgroundImagePath(const juce::String& path)
{
    const juce::ScopedLock lock(pathLock);
    backgroundImagePath = path;
}

void TarnAudioProcessor::undo()
{
    if (undoManager.canUndo())
        undoManager.undo();
}

void TarnAudioProcessor::redo()
{
    if (undoManager.canRedo())
        undoManager.redo();
}

bool TarnAudioProcessor::canUndo() const
{
    return undoManager.canUndo();
}

bool TarnAudioProcessor::canRedo() const
{
    return undoManager.canRedo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnAudioProcessor();
}
