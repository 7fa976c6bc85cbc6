#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

/// The audio processor of both deliverables (the VST3 module and the standalone program): one
/// stereo input "Input", one stereo output "Output" (mono/mono also accepted), 111 parameters,
/// a constant latency of 128 samples and a 20 s tail.
///
/// Threads: construction, prepareToPlay, releaseResources and destruction run on the wrapper's
/// thread, never concurrently with processBlock (the audio thread). `pathLock` guards the paths
/// and is taken on the message, loading and preparing threads only, never on the audio thread.
class TarnAudioProcessor : public juce::AudioProcessor
{
public:
    TarnAudioProcessor();
    ~TarnAudioProcessor() override;

    const juce::String getName() const override;

    /// Sizes every buffer for max(128, samplesPerBlock) samples and the main output's channel
    /// count (at least 1); reports the 128-sample latency (notifying the host only on a change).
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /// Real time: allocates nothing, locks nothing.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /// True for mono in/mono out and stereo in/stereo out only.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /// The 111 parameters in host order (ids in `ParameterIds`); each call creates new objects.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::String getBackgroundImagePath() const;
    void setBackgroundImagePath(const juce::String& path);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;

    /// What the last prepareToPlay sized the processing for (rate, max block, channels).
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSpec; }

private:
    static BusesProperties makeBuses();

    juce::UndoManager undoManager;

public:
    /// The parameter tree (state type "Parameters"); changes made through it are undoable.
    juce::AudioProcessorValueTreeState parameters;

private:
    juce::dsp::ProcessSpec processSpec{0.0, 0, 0};

public:
    /// Recursive: guards the paths and model status; never taken on the audio thread, never
    /// together with the parameter tree's own lock.
    juce::CriticalSection pathLock;

private:
    juce::String cabIrPathA, cabIrPathB, backgroundImagePath;
    std::atomic<bool> isPrepared{false};
    std::atomic<float> inputPeak{0.0f}, outputPeak{0.0f};
    int processingChannelCount = 2;

    std::atomic<int> midiLearnIndex{-1};
    std::array<std::atomic<int>, 128> midiCcAssignments;

    juce::ThreadPool namLoadPool{1, 0, juce::Thread::Priority::normal};
    std::atomic<std::int64_t> namLoadGeneration{0};
    std::atomic<double> currentSampleRate{48000.0};

    // The dry copy for the bypass crossfade and the delay that keeps the 128-sample latency
    // when no model runs.
    juce::dsp::DelayLine<float> dryDelayLine{256}, latencyDelayLine{256};

    juce::String pendingNamPath, loadedNamPath, namStatusText{"NAM: Ready to load"};
    std::atomic<float> namMatchGainDb{0.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnAudioProcessor)
};
