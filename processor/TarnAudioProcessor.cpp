#include "processor/TarnAudioProcessor.h"

#include "core/ConfigParserRegistry.h"

namespace
{
constexpr int fixedLatencySamples = 128;
constexpr int minimumProcessingBlock = 128;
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
    // A load still running must not publish into a processor being torn down.
    ++namLoadGeneration;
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
    currentSampleRate.store(sampleRate);

    if (getLatencySamples() != fixedLatencySamples)
        setLatencySamples(fixedLatencySamples);

    const auto channels = juce::jmax(1, getMainBusNumOutputChannels());
    processSpec = {sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels};
    processingChannelCount = channels;

    namMatchGainDb.store(0.0f);

    for (auto* line : {&dryDelayLine, &latencyDelayLine})
    {
        line->prepare(processSpec);
        line->reset();
        line->setDelay((float) fixedLatencySamples);
    }

    isPrepared.store(true);
}

void TarnAudioProcessor::releaseResources()
{
    isPrepared.store(false);
    inputPeak.store(0.0f);
    outputPeak.store(0.0f);
    namMatchGainDb.store(0.0f);
}

void TarnAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto delayedChannels = isPrepared.load() ? juce::jmin(numChannels, processingChannelCount) : 0;

    for (int channel = 0; channel < delayedChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);

        for (int i = 0; i < numSamples; ++i)
        {
            latencyDelayLine.pushSample(channel, samples[i]);
            samples[i] = latencyDelayLine.popSample(channel);
        }
    }

    // Channels the delay lines were not prepared for (or everything before the first prepare)
    // are silenced rather than read out of bounds.
    for (int channel = delayedChannels; channel < numChannels; ++channel)
        buffer.clear(channel, 0, numSamples);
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
