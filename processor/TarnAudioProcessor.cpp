#include "processor/TarnAudioProcessor.h"

#include "core/ConfigParserRegistry.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"
#include "processor/stages/SaturationStage.h"
#include "runtime/NamRuntime.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#if JUCE_WINDOWS
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
constexpr int fixedLatencySamples = 128;
constexpr int minimumProcessingBlock = 128;
constexpr float toneStackQ = 0.707f;

float decibelsToGain(float dB) noexcept
{
    return dB > -100.0f ? std::pow(10.0f, dB * 0.05f) : 0.0f;
}

// A NaN key never equals anything, so a group whose input is NaN is always recomputed.
bool keyChanged(float stored, float current) noexcept
{
    return !(stored == current);
}

juce::String fileNameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false);
}

using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;

// Writes into the filters' own coefficient objects. Every filter is prepared as a biquad (whose
// storage then holds 8 values) and always receives biquads, so this neither allocates nor
// changes a filter's order (which would reallocate its state).
void assign(std::array<juce::dsp::IIR::Filter<float>, 2>& filters, const std::array<float, 6>& values) noexcept
{
    for (auto& filter : filters)
        *filter.coefficients = values;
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

    for (auto& assignment : midiCcAssignments)
        assignment.store(-1);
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

    // Pass-through biquads: every filter stays second order from here on (see assign()).
    for (auto* group : {&bassFilters, &midFilters, &trebleFilters, &presenceFilters, &preAmpHighPassFilters,
                        &wahFilters, &irLowCutFilters, &irHighCutFilters})
        for (auto& filter : *group)
        {
            *filter.coefficients = std::array<float, 6>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
            filter.reset();
        }

    for (auto& filter : peqFilters)
    {
        *filter.coefficients = std::array<float, 6>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        filter.reset();
    }

    lastCoefficientSampleRate = 0.0;

    const auto makeOversampler = [&](size_t stages)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
            (size_t) channels, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        oversampler->initProcessing((size_t) maxBlock);
        oversampler->reset();
        return oversampler;
    };
    oversampler2x = makeOversampler(1);
    oversampler4x = makeOversampler(2);

    namMatchGainDb.store(0.0f);
    {
        // The rate changes together with the generation: a request that takes the lock after
        // this builds for the new rate, one before it is superseded.
        const juce::ScopedLock lock(pathLock);
        currentSampleRate.store(sampleRate);
        clearPublishedNamRuntime();
    }
    fadingNamRuntime = nullptr;
    activeNamRuntime = nullptr;
    publishedNamRuntime.resetAudioSide();
    namCrossfadeRemaining = 0;
    purgeRetiredNamRuntimes(); // the audio thread is stopped: nothing is held any more
    modelPathActive = fullRigSkip = false;

    juce::String modelPath;
    {
        const juce::ScopedLock lock(pathLock);
        modelPath = pendingNamPath;
    }
    if (modelPath.isNotEmpty())
        loadNamModel(modelPath);

    snapshot.read();
    bypassSmoother.reset((int) std::floor(sampleRate * 0.01));
    bypassSmoother.setCurrentAndTargetValue(snapshot.on(ParameterIds::globalBypass) ? 1.0f : 0.0f);

    const auto smoothingSteps = (int) std::floor(sampleRate * 0.02);
    inputTrimSmoother.reset(smoothingSteps);
    inputTrimSmoother.setCurrentAndTargetValue(decibelsToGain(snapshot.value(ParameterIds::inputTrimDb)));
    outputVolumeSmoother.reset(smoothingSteps);
    outputVolumeSmoother.setCurrentAndTargetValue(decibelsToGain(snapshot.value(ParameterIds::outputVolume)));

    for (auto* line : {&dryDelayLine, &latencyDelayLine})
    {
        line->prepare(processSpec);
        line->reset();
        line->setDelay((float) fixedLatencySamples);
    }

    killPhase = wahLfoPhase = tremoloPhase = 0.0f;
    metroPhase = metroClickPhase = 0.0f;
    metroBeatIndex = metroClickBeat = metroClickAge = 0;
    metroClickActive = false;
    lastHostPlaying = false;

    isPrepared.store(true);
}

void TarnAudioProcessor::releaseResources()
{
    isPrepared.store(false);
    inputPeak.store(0.0f);
    outputPeak.store(0.0f);
    killPhase = wahLfoPhase = 0.0f;
    oversampler2x.reset();
    oversampler4x.reset();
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

    // The delay lines and oversamplers exist only once prepared, and only for the prepared
    // channel count: anything outside that is silenced rather than read out of bounds.
    const auto channels = isPrepared.load() ? juce::jmin(buffer.getNumChannels(), processingChannelCount, 2) : 0;

    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);

    if (channels == 0)
        return;

    snapshot.readOne(ParameterIds::globalBypass);
    bypassSmoother.setTargetValue(snapshot.on(ParameterIds::globalBypass) ? 1.0f : 0.0f);

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            dryDelayLine.pushSample(ch, buffer.getSample(ch, i));
            dryBuffer[ch][i] = dryDelayLine.popSample(ch);
        }

    const auto sr = (float) processSpec.sampleRate;
    const auto nIn = juce::jmin(getTotalNumInputChannels(), channels);
    const auto nOut = juce::jmin(getTotalNumOutputChannels(), channels);

    if (nIn == 0)
    {
        buffer.clear();
        return;
    }

    // Stage 1, tuner feed and input meter: not built yet.

    // Stage 2, input trim.
    snapshot.readOne(ParameterIds::inputTrimDb);
    inputTrimSmoother.setTargetValue(decibelsToGain(snapshot.value(ParameterIds::inputTrimDb)));
    for (int i = 0; i < n; ++i)
    {
        const auto gain = inputTrimSmoother.getNextValue();
        for (int ch = 0; ch < nIn; ++ch)
            buffer.getWritePointer(ch)[i] *= gain;
    }

    snapshot.read();
    checkModelSlot(sr);
    updateTempoAndTransport();
    updateFilterCoefficients(sr);

    // Stages 3 to 5 (compressor; noise gate, boost, pre-amp high-pass and wah; distortion
    // pedal) pass the audio through until they are built.

    processAmplifier(buffer, nIn, nOut, n, sr);

    // Stages 7 to 11 (output volume, tone stack, pitch shift, kill switch, auto-wah LFO advance)
    // pass the audio through until they are built.

    // Stage 12, channel fan-out (a no-op for the layouts the processor accepts).
    for (int ch = nIn; ch < nOut; ++ch)
        buffer.copyFrom(ch, 0, buffer, ch % nIn, 0, n);

    // Stages 13 to 23 (cabinet, equaliser, widener, chorus, phaser, flanger, tremolo, delay,
    // reverb, looper, metronome) pass the audio through until they are built.
    lastHostPlaying = hostPlaying;

    // Stage 24, limiter and clip flag: not built yet.

    applyBypassCrossfade(buffer, nOut, n);

    // Stage 26, output meter, looper snapshots and analysis block: not built yet.
}

void TarnAudioProcessor::processLooperCommands() noexcept {}

void TarnAudioProcessor::applyPendingCabinetIrs() noexcept {}

void TarnAudioProcessor::handleMidiControllers(juce::MidiBuffer&) noexcept {}

double TarnAudioProcessor::getHostBpm(double fallback) const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                return *bpm;

    return fallback > 0.0 ? fallback : 120.0;
}

void TarnAudioProcessor::updateTempoAndTransport() noexcept
{
    using namespace ParameterIds;
    const auto& p = snapshot;
    const bool needTempo = p.on(delaySync) || p.on(killEnable) || (p.on(tremoloEnable) && p.on(tremoloSync)) ||
                           (p.on(metroEnable) && p.on(metroSync));
    const bool needTransport = p.on(killEnable) || p.on(metroSync);

    tempoBpm = needTempo ? getHostBpm((double) p.value(metroBpm)) : (double) p.value(metroBpm);

    hostPlaying = true;
    if (needTransport)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                hostPlaying = position->getIsPlaying();

    if (!lastHostPlaying && hostPlaying)
    {
        delayModPhase = killPhase = tremoloPhase = 0.0f;
        metroPhase = metroClickPhase = 0.0f;
        metroBeatIndex = metroClickBeat = metroClickAge = 0;
        metroClickActive = false;
    }

    if (p.on(metroSync) && !hostPlaying)
    {
        metroClickActive = false;
        metroClickAge = 0;
        metroClickPhase = 0.0f;
    }
}

void TarnAudioProcessor::updateFilterCoefficients(float sr) noexcept
{
    using namespace ParameterIds;
    const auto& p = snapshot;
    const double rate = sr;
    const bool rateChanged = rate != lastCoefficientSampleRate;

    const std::array<float, 4> tone{p.value(ampBassDb), p.value(ampMidDb), p.value(ampTrebleDb),
                                    p.value(ampPresenceDb)};
    bool toneChanged = rateChanged;
    for (size_t i = 0; i < tone.size(); ++i)
        toneChanged = toneChanged || keyChanged(toneStackKeys[i], tone[i]);

    if (toneChanged)
    {
        assign(bassFilters, Coefficients::makeLowShelf(rate, 120.0f, toneStackQ, decibelsToGain(tone[0])));
        assign(midFilters, Coefficients::makePeakFilter(rate, 750.0f, 0.8f, decibelsToGain(tone[1])));
        assign(trebleFilters, Coefficients::makeHighShelf(rate, 3200.0f, toneStackQ, decibelsToGain(tone[2])));
        assign(presenceFilters, Coefficients::makeHighShelf(rate, 6000.0f, toneStackQ, decibelsToGain(tone[3])));
        toneStackKeys = tone;
    }

    const bool metal = p.on(metalMode);
    const auto tightHz = p.value(tightLowCutHz);
    if (rateChanged || metal != preAmpKeys.metal || keyChanged(preAmpKeys.tightLowCutHz, tightHz))
    {
        assign(preAmpHighPassFilters, Coefficients::makeHighPass(rate, metal ? tightHz : 30.0f));
        preAmpKeys = {metal, tightHz};
    }

    {
        const auto depth = p.value(wahDepth);
        const auto s = 0.5f + 0.5f * std::sin(wahLfoPhase);
        const auto centre = p.on(wahAuto)
                                ? juce::jlimit(250.0f, 2200.0f, 350.0f + juce::jlimit(0.0f, 1.0f, depth) * 1700.0f * s)
                                : p.value(wahCenterHz);
        const auto q = juce::jlimit(0.4f, 6.0f, 0.8f + 3.6f * depth);
        assign(wahFilters, Coefficients::makeBandPass(rate, centre, q));
    }

    const auto lowCut = p.value(irLowCutHz);
    const auto highCut = p.value(irHighCutHz);
    if (rateChanged || keyChanged(irFilterKeys[0], lowCut) || keyChanged(irFilterKeys[1], highCut))
    {
        assign(irLowCutFilters, Coefficients::makeHighPass(rate, lowCut));
        assign(irHighCutFilters, Coefficients::makeLowPass(rate, juce::jmin(highCut, 0.49f * sr)));
        irFilterKeys = {lowCut, highCut};
    }

    const std::array<float, 9> peq{p.value(peqBand1Freq), p.value(peqBand1GainDb), p.value(peqBand1Q),
                                   p.value(peqBand2Freq), p.value(peqBand2GainDb), p.value(peqBand2Q),
                                   p.value(peqBand3Freq), p.value(peqBand3GainDb), p.value(peqBand3Q)};
    bool peqChanged = rateChanged;
    for (size_t i = 0; i < peq.size(); ++i)
        peqChanged = peqChanged || keyChanged(peqKeys[i], peq[i]);

    if (peqChanged)
    {
        for (size_t band = 0; band < 3; ++band)
        {
            const auto values = Coefficients::makePeakFilter(rate, juce::jmin(peq[band * 3], 0.49f * sr),
                                                             peq[band * 3 + 2], decibelsToGain(peq[band * 3 + 1]));
            *peqFilters[band * 2].coefficients = values;
            *peqFilters[band * 2 + 1].coefficients = values;
        }
        peqKeys = peq;
    }

    lastCoefficientSampleRate = rate;
}

//==============================================================================
void TarnAudioProcessor::checkModelSlot(float sr) noexcept
{
    auto* candidate = snapshot.on(ParameterIds::namBypass) ? nullptr : publishedNamRuntime.acquirePublished();

    if (candidate != activeNamRuntime && namCrossfadeRemaining == 0)
    {
        fadingNamRuntime = activeNamRuntime;
        activeNamRuntime = candidate;
        publishedNamRuntime.holdOnAudioThread(activeNamRuntime, fadingNamRuntime);
        namCrossfadeRemaining = juce::jmax(1, (int) (sr * 0.02f));
    }

    modelPathActive = activeNamRuntime != nullptr || fadingNamRuntime != nullptr;
    fullRigSkip = modelPathActive && snapshot.on(ParameterIds::namFullRig);
}

void TarnAudioProcessor::processAmplifier(juce::AudioBuffer<float>& buffer, int nIn, int nOut, int n, float sr) noexcept
{
    if (modelPathActive)
        processNeuralAmplifier(buffer, nOut, n, sr);
    else
        processBuiltInAmplifier(buffer, nIn, nOut, n);

    // The neural path's empty side relies on the full 128-sample delay.
    latencyDelayLine.setDelay((float) fixedLatencySamples);
}

void TarnAudioProcessor::processNeuralAmplifier(juce::AudioBuffer<float>& buffer, int nOut, int n, float sr) noexcept
{
    for (int ch = 0; ch < nOut; ++ch)
        std::copy_n(buffer.getReadPointer(ch), n, namFadeBuffer[ch]);

    float* main[2]{buffer.getWritePointer(0), buffer.getWritePointer(nOut == 2 ? 1 : 0)};
    float* fade[2]{namFadeBuffer[0], namFadeBuffer[1]};
    const auto blend = snapshot.value(ParameterIds::namBlend);
    const auto autoMatch = snapshot.on(ParameterIds::namAutoMatch);

    if (activeNamRuntime != nullptr)
        activeNamRuntime->process(main, nOut, n, blend, autoMatch);
    else
        passThroughLatencyLine(main, nOut, n);

    if (namCrossfadeRemaining > 0)
    {
        if (fadingNamRuntime != nullptr)
            fadingNamRuntime->process(fade, nOut, n, blend, autoMatch);
        else
            passThroughLatencyLine(fade, nOut, n);

        const auto length = juce::jmax(1.0f, sr * 0.02f);

        for (int i = 0; i < n; ++i)
        {
            const auto w = juce::jlimit(0.0f, 1.0f, 1.0f - (float) namCrossfadeRemaining / length);

            for (int ch = 0; ch < nOut; ++ch)
                main[ch][i] = (1.0f - w) * fade[ch][i] + w * main[ch][i];

            namCrossfadeRemaining = juce::jmax(0, namCrossfadeRemaining - 1);
        }

        if (namCrossfadeRemaining == 0)
        {
            // Only the reference is dropped: the retire list owns the runtime.
            fadingNamRuntime = nullptr;
            publishedNamRuntime.holdOnAudioThread(activeNamRuntime, nullptr);
        }
    }

    namMatchGainDb.store(
        activeNamRuntime != nullptr ? juce::Decibels::gainToDecibels(activeNamRuntime->getMatchGain(), -100.0f) : 0.0f);
}

void TarnAudioProcessor::processBuiltInAmplifier(juce::AudioBuffer<float>& buffer, int nIn, int nOut, int n) noexcept
{
    using namespace ParameterIds;
    juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), (size_t) nIn, (size_t) n);
    const auto saturate =
        SaturationStage::forAmp(snapshot.value(drive), snapshot.choice(ampType), snapshot.on(metalMode));

    const auto mode = snapshot.choice(oversamplingMode);
    auto* oversampler = mode == 1 ? oversampler2x.get() : mode == 2 ? oversampler4x.get() : nullptr;
    float latency = 0.0f;

    if (oversampler != nullptr)
    {
        saturate(oversampler->processSamplesUp(block));
        oversampler->processSamplesDown(block);
        latency = oversampler->getLatencyInSamples();
    }
    else
    {
        saturate(block);
    }

    latencyDelayLine.setDelay(juce::jmax(0.0f, (float) fixedLatencySamples - latency));

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < nOut; ++ch)
        {
            auto* samples = buffer.getWritePointer(ch);
            latencyDelayLine.pushSample(ch, samples[i]);
            samples[i] = latencyDelayLine.popSample(ch);
        }
}

void TarnAudioProcessor::passThroughLatencyLine(float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            latencyDelayLine.pushSample(ch, channels[ch][i]);
            channels[ch][i] = latencyDelayLine.popSample(ch);
        }
}

void TarnAudioProcessor::applyBypassCrossfade(juce::AudioBuffer<float>& buffer, int nOut, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto t = bypassSmoother.getNextValue();

        for (int ch = 0; ch < nOut; ++ch)
        {
            auto& x = buffer.getWritePointer(ch)[i];
            x = (1.0f - t) * x + t * dryBuffer[ch][i];
        }
    }
}

//==============================================================================
void TarnAudioProcessor::loadNamModel(const juce::String& path)
{
    if (path.isEmpty())
    {
        unloadNamModel();
        return;
    }

    NamLoadJob job{this, path, 0, 0.0};
    {
        const juce::ScopedLock lock(pathLock);
        job.generation = ++namLoadGeneration;
        // Read after the generation moved on, under the lock prepareToPlay stores it under: the
        // newest request always carries the newest rate.
        job.sampleRate = currentSampleRate.load();
        pendingNamPath = path;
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

namespace
{
[[noreturn]] void throwFileTooLarge()
{
    throw std::runtime_error("Model file is larger than " + std::to_string(nam::limits::kMaxModelFileBytes) +
                             " bytes.");
}

// Opens the file first and checks what was opened, then reads that same handle: a path swapped
// for a pipe or device between a check and an open could otherwise block the loading thread (and
// with it the destructor) for good. keepReading is asked between chunks.
std::string readModelFile(const juce::String& path, const std::function<bool()>& keepReading)
{
    std::string text;
    char chunk[1 << 14];
    const auto append = [&](std::size_t count)
    {
        text.append(chunk, count);
        if ((std::int64_t) text.size() > nam::limits::kMaxModelFileBytes)
            throwFileTooLarge();
    };
#if JUCE_WINDOWS
    const std::filesystem::path file(path.toWideCharPointer());
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status))
        throw std::runtime_error("Config file doesn't exist!\n");
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error("Model path is not a regular file: " + path.toStdString());
    std::ifstream in(file, std::ios::binary);
    while (in && keepReading())
    {
        in.read(chunk, sizeof(chunk));
        append((std::size_t) in.gcount());
    }
#else
    // Non-blocking, so that opening a pipe without a writer returns at once; regular files ignore it.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
            throw std::runtime_error("Config file doesn't exist!\n");
        throw std::runtime_error("Cannot open model file: " + path.toStdString() + " (" + std::strerror(errno) + ")");
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("Model path is not a regular file: " + path.toStdString());
    if ((std::int64_t) info.st_size > nam::limits::kMaxModelFileBytes)
        throwFileTooLarge();
    text.reserve((std::size_t) info.st_size);

    // Read with the cap as well: the file may grow meanwhile.
    while (keepReading())
    {
        const auto count = ::read(fd, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw std::runtime_error("Cannot read model file: " + path.toStdString() + " (" + std::strerror(errno) +
                                     ")");
        if (count == 0)
            break;
        append((std::size_t) count);
    }
#endif
    return text;
}
} // namespace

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
    return new juce::GenericAudioProcessorEditor(*this);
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
    return {};
}

void TarnAudioProcessor::changeProgramName(int, const juce::String&) {}

void TarnAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void TarnAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->hasTagName(parameters.state.getType()))
            parameters.replaceState(juce::ValueTree::fromXml(*xml));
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
