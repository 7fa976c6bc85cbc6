/*
 * Runs the plugin's processor: it builds the buses and parameter tree, sizes the model slot,
 * cabinet slots, effect chain and global bypass in prepareToPlay, and runs audio in sub-blocks of
 * at most 128 samples. Each sub-block first handles looper commands, pending cabinet responses and
 * MIDI controllers, then captures the dry signal for the bypass and runs the input stage. It then
 * reads the parameters, settles tempo and transport, runs the chain, crossfades the bypass and
 * runs the output stage. The `isPrepared` flag is cleared at the start of preparing and set at the
 * end, and processSubBlock silences the output while it is false. Most of the other methods
 * forward to the model slot, cabinet slots, state, presets or undo manager.
 */
#include "processor/TarnAudioProcessor.h"

#include "core/ConfigParserRegistry.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "processor/cabinet/ImpulseResponseReader.h"

#include <algorithm>
#include <cmath>

namespace
{
// Reported on every prepareToPlay whatever the sample rate or host block size, so the host's delay
// compensation never changes.
constexpr int fixedLatencySamples = 128;
// Stages are sized for at least this many samples, so a host that announces smaller blocks still
// fits every sub-block of up to maxSubBlock.
constexpr int minimumProcessingBlock = 128;
// Must not exceed minimumProcessingBlock, because a sub-block this long must fit the prepared
// size. For example, a host block of 512 is run as four sub-blocks of 128.
constexpr int maxSubBlock = 128;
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
    // Done in the constructor, so the parsers are registered before any model request made through
    // this processor.
    nam::ensureBuiltinConfigParsers();
}

TarnAudioProcessor::~TarnAudioProcessor()
{
    // Loads in flight stop before any member they might reach is torn down.
    modelSlot.close();
}

const juce::String TarnAudioProcessor::getName() const
{
    return "Orvel";
}

void TarnAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    // Stays false while the stages are resized; processSubBlock reads false as zero channels and
    // outputs silence.
    isPrepared.store(false);

    const auto maxBlock = juce::jmax(minimumProcessingBlock, samplesPerBlock);

    // setLatencySamples notifies the host, so it is called only when the value differs.
    if (getLatencySamples() != fixedLatencySamples)
        setLatencySamples(fixedLatencySamples);

    // At least one channel, so a layout with no outputs never gives the stages a zero-channel
    // spec.
    const auto channels = juce::jmax(1, getMainBusNumOutputChannels());
    processSpec = {sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels};
    processingChannelCount = channels;

    modelSlot.prepare(sampleRate);

    // A full read, so chain.prepare and the bypass start from the current parameter values rather
    // than stale ones.
    snapshot.read();
    // The slots' responses go in before the stage is prepared, which then starts with them.
    cabinetSlots.loadForPrepare(chain.getCabinet(), sampleRate);
    chain.prepare(processSpec, snapshot);
    modelSlot.resumeAfterPrepare();
    globalBypass.prepare(processSpec, snapshot.on(ParameterIds::globalBypass));
    // Cleared so that a host already playing counts as a transport start in the first sub-block
    // and restarts the synced phases.
    lastHostPlaying = false;

    isPrepared.store(true);
}

void TarnAudioProcessor::releaseResources()
{
    isPrepared.store(false);
    chain.release();
    // Cleared so getNamMatchGainDb reports 0 dB while nothing is prepared.
    modelSlot.getMatchGainDb().store(0.0f);
}

//==============================================================================
void TarnAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Covers the whole host block, including the recursive calls made for each sub-block.
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();

    // Longer blocks are cut up here. For example, 300 samples become views at offsets 0, 128 and
    // 256 with 128, 128 and 44 samples, and each view takes the processSubBlock path.
    if (n > maxSubBlock)
    {
        // Views over the host's channel memory (no copy; AudioBuffer keeps up to 32 channel
        // pointers in place); all MIDI goes with the first view.
        juce::MidiBuffer noMidi;
        // Views carry at most two channels, the most that processSubBlock ever processes.
        const auto channels = juce::jmin(2, buffer.getNumChannels());

        for (int offset = 0; offset < n; offset += maxSubBlock)
        {
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, offset,
                                          juce::jmin(maxSubBlock, n - offset));
            // The empty buffer keeps MIDI events from being handled more than once.
            processBlock(view, offset == 0 ? midi : noMidi);
        }
        return;
    }

    processSubBlock(buffer, midi);
}

void TarnAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The framework's own bypass passes the input straight through while 128 samples of latency
    // stay reported: a host-bypassed track would play early against every other one.
    globalBypass.setHostBypassed(true);
    // The flag is set only for this call, so the next plain processBlock crossfades back to the
    // processed signal.
    processBlock(buffer, midi);
    globalBypass.setHostBypassed(false);
}

void TarnAudioProcessor::processSubBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // These run before the length and prepared checks, so commands, responses and controllers are
    // still consumed on empty or unprepared sub-blocks.
    processLooperCommands();
    applyPendingCabinetIrs();
    handleMidiControllers(midi);

    const auto n = buffer.getNumSamples();

    if (n == 0)
        return;

    // The stages' lines and filters exist only once prepared, and only for the prepared channel
    // count: anything outside that is silenced rather than read out of bounds.
    const auto channels = isPrepared.load() ? juce::jmin(buffer.getNumChannels(), processingChannelCount, 2) : 0;

    // Clears every channel past the processed count. For example, a four-channel buffer with two
    // processed channels clears channels 2 and 3; when unprepared, all channels are cleared.
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);

    if (channels == 0)
        return;

    // Only the bypass switch is read here, so the dry capture below uses its current value before
    // the chain changes the buffer.
    snapshot.readOne(ParameterIds::globalBypass);
    globalBypass.setBypassed(snapshot.on(ParameterIds::globalBypass));
    globalBypass.captureDry(buffer, channels, n);

    ChainContext context{snapshot};
    context.sampleRate = (float) processSpec.sampleRate;
    context.numSamples = n;
    context.numInputs = juce::jmin(getTotalNumInputChannels(), channels);
    context.numOutputs = juce::jmin(getTotalNumOutputChannels(), channels);

    // With no input channel there is nothing to process, so the whole buffer is silenced.
    if (context.numInputs == 0)
    {
        buffer.clear();
        return;
    }

    // Only the input trim is refreshed before the input stage; every other value comes from the
    // full read that follows.
    snapshot.readOne(ParameterIds::inputTrimDb);
    chain.processInput(buffer, context);

    snapshot.read();
    // The order matters: the model hand-off is checked and the tempo settled before the
    // coefficients are computed from the snapshot.
    chain.checkModelSlot(context);
    updateTempoAndTransport(context);
    chain.updateCoefficients(context);

    chain.process(buffer, context);
    // Kept for the next sub-block, where updateTempoAndTransport detects a transport start.
    lastHostPlaying = context.hostPlaying;

    // Runs after the chain and before the output stage, over the output channel count only.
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

    // For example, with no play head and a fallback of 0, the result is 120.
    return fallback > 0.0 ? fallback : 120.0;
}

void TarnAudioProcessor::updateTempoAndTransport(ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = snapshot;
    // The host tempo is asked for only when a synced feature uses it; otherwise the metronome BPM
    // parameter sets the tempo.
    const bool needTempo = p.on(delaySync) || p.on(killEnable) || (p.on(tremoloEnable) && p.on(tremoloSync)) ||
                           (p.on(metroEnable) && p.on(metroSync));
    const bool needTransport = p.on(killEnable) || p.on(metroSync);

    context.tempoBpm = needTempo ? getHostBpm((double) p.value(metroBpm)) : (double) p.value(metroBpm);
    context.tempoBpm = StageMath::boundTempo(context.tempoBpm);

    // Defaults to playing when no feature needs the transport or the play head gives no position.
    context.hostPlaying = true;
    if (needTransport)
        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                context.hostPlaying = position->getIsPlaying();

    // A stopped-to-playing edge restarts the synced phases so they line up with the transport
    // start.
    if (!lastHostPlaying && context.hostPlaying)
        chain.restartTransportPhases();

    // A synced metronome stays silent while the host transport is stopped.
    if (p.on(metroSync) && !context.hostPlaying)
        chain.silenceMetronomeClick();
}

//==============================================================================
void TarnAudioProcessor::loadNamModel(const juce::String& path)
{
    // Without keepPathOnFailure, a failed load does not keep the path; restored states go through
    // requestNamModel with it set.
    requestNamModel(path, false);
}

void TarnAudioProcessor::requestNamModel(const juce::String& path, bool keepPathOnFailure)
{
    modelSlot.request(path, keepPathOnFailure);
}

void TarnAudioProcessor::unloadNamModel()
{
    modelSlot.unload();
}

bool TarnAudioProcessor::isNamModelLoaded() const noexcept
{
    return modelSlot.isLoaded();
}

juce::String TarnAudioProcessor::getNamStatusText() const
{
    return modelSlot.getStatusText();
}

juce::String TarnAudioProcessor::getNamModelPath() const
{
    return modelSlot.getRequestedPath();
}

float TarnAudioProcessor::getNamMatchGainDb() const noexcept
{
    return modelSlot.getMatchGainDbValue();
}

bool TarnAudioProcessor::isNamLoadIdle() const
{
    return modelSlot.isIdle();
}

int TarnAudioProcessor::getRetainedNamRuntimeCount() const
{
    return modelSlot.getRetainedRuntimeCount();
}

//==============================================================================
bool TarnAudioProcessor::readImpulseResponseMono(const juce::File& file, std::vector<float>& samples,
                                                 double& sampleRate)
{
    return ImpulseResponseReader::readImpulseResponseMono(file, samples, sampleRate);
}

void TarnAudioProcessor::resampleTo48k(std::vector<float>& samples, double sampleRate)
{
    ImpulseResponseReader::resampleTo48k(samples, sampleRate);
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

    // Only mono or stereo outputs are accepted, and the input must match them, so mono in with
    // stereo out is refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::String TarnAudioProcessor::getBackgroundImagePath() const
{
    // Taken because loading and preparing threads may read or set the path at the same time as the
    // message thread.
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
    // Checked first, so calling undo with an empty history does nothing.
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
    // The wrapper's entry point: each call returns a new processor that the caller owns.
    return new TarnAudioProcessor();
}
