#pragma once

#include "processor/cabinet/CabinetSlots.h"
#include "processor/chain/EffectChain.h"
#include "processor/midi/MidiControllerMap.h"
#include "processor/model/NeuralModelSlot.h"
#include "processor/presets/FactoryPresets.h"
#include "processor/stages/GlobalBypass.h"
#include "processor/stages/ParameterSnapshot.h"
#include "processor/state/ProcessorState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <vector>

class NamRuntime;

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

    /// Real time: allocates nothing, frees nothing, locks nothing, makes no system call. Cuts the
    /// host block into sub-blocks of at most 128 samples (MIDI goes with the first) and runs the
    /// chain on each; the output lags the input by 128 samples.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /// Real time, as processBlock: the host's (the wrapper's) bypass. Processes like processBlock
    /// with the global bypass forced on, so the output glides to the input delayed by the
    /// reported 128 samples, and glides back once the host calls processBlock again.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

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

    /// The state blob (see ProcessorState): parameters, slot, background and model paths, MIDI
    /// assignments. Not on the audio thread.
    void getStateInformation(juce::MemoryBlock& destData) override;
    /// Restores a blob; anything that is not a valid blob changes nothing.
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

    //==============================================================================
    // Neural model slot. Requests return at once; the model is read and built on the one loading
    // thread "Pool" and only the newest request publishes.

    /// Message or wrapper thread. An empty path unloads. The path must name a regular file by
    /// its absolute path, or the load fails with the status text saying so.
    void loadNamModel(const juce::String& path);
    /// Message thread: publishes nothing from now on and sets "NAM: Off".
    void unloadNamModel();
    /// True while a runtime is published.
    bool isNamModelLoaded() const noexcept;
    juce::String getNamStatusText() const;
    /// The requested model path (the one the state saves).
    juce::String getNamModelPath() const;
    /// Loudness-match gain of the running model in dB (0 without one).
    float getNamMatchGainDb() const noexcept;
    /// True when no load job is queued or running (for tools and tests that wait for a load).
    bool isNamLoadIdle() const;
    /// Runtimes still owned by the slot: the published one and those the audio thread may still
    /// hold. Freed ones are gone from the count.
    int getRetainedNamRuntimeCount() const;

    //==============================================================================
    // Cabinet impulse-response slots (0 = A, 1 = B); see CabinetSlots.
    using CabinetRequest = ::CabinetRequest;

    /// Message thread or the thread restoring a state: reads the file and publishes it to the
    /// slot; false (nothing changed) when the file is refused (reason: getCabinetLoadError()).
    bool loadCabinetIr(int slot, const juce::File& file) { return loadCabinetIr(slot, file.getFullPathName()); }
    /// The same for a path from outside (state, presets): refused unless absolute and naming a
    /// regular file.
    bool loadCabinetIr(int slot, const juce::String& path) { return cabinetSlots.loadCabinetIr(slot, path); }
    /// Any non-audio thread: makes the request the slot's next response.
    void publishCabinetIr(int slot, std::shared_ptr<CabinetRequest> request)
    {
        cabinetSlots.publishCabinetIr(slot, std::move(request));
    }
    /// Publishes the unit impulse for the slot.
    void loadDefaultCabinetIr(int slot) { cabinetSlots.loadDefaultCabinetIr(slot); }
    /// Forgets the slot's file (and, when prepared, gives it the unit impulse).
    void clearCabinetIr(int slot) { cabinetSlots.clearCabinetIr(slot); }
    /// True when both slots play files of theirs (the editor offers "Auto Align B" then).
    bool hasBothCabinetIrFiles() const { return cabinetSlots.hasBothCabinetIrFiles(); }
    /// What the slot plays: its file's name, the name and " (refused)", or the empty slot's name.
    juce::String getCabinetSlotName(int slot) const { return cabinetSlots.getCabinetSlotName(slot); }
    /// Why the slot's stored file was refused when a state or prepareToPlay loaded it (the slot
    /// plays the unit impulse); empty when the slot plays its file or has none.
    juce::String getCabinetSlotRefusal(int slot) const { return cabinetSlots.getSlotRefusal(slot); }
    /// The slot's stored path (full path name; empty for none), taken under pathLock.
    juce::String getCabinetIrPath(int slot) const { return cabinetSlots.getCabinetIrPath(slot); }
    juce::String getCabinetLoadError() const { return cabinetSlots.getLastError(); }
    /// Message thread: aligns slot B to slot A; true when an alignment was found and applied.
    bool autoAlignCabinetB() { return cabinetSlots.autoAlignCabinetB(); }
    /// Why the last autoAlignCabinetB returned false (see CabinetSlots::getAlignError).
    juce::String getCabAlignError() const { return cabinetSlots.getAlignError(); }
    float getCabAlignCorrelation() const noexcept { return cabinetSlots.getCabAlignCorrelation(); }
    float getCabAlignDelayMs() const noexcept { return cabinetSlots.getCabAlignDelayMs(); }
    static bool readImpulseResponseMono(const juce::File& file, std::vector<float>& samples, double& sampleRate);
    static void resampleTo48k(std::vector<float>& samples, double sampleRate);
    /// Tests and tools only: skips the tone stack and cabinet (see EffectChain::skipToneStackAndCabinet).
    void skipToneStackAndCabinet(bool skipped) noexcept { chain.skipToneStackAndCabinet(skipped); }
    /// Tests and tools only: the model passes its input on (see EffectChain::skipModelSound).
    void skipModelSound(bool skipped) noexcept { chain.skipModelSound(skipped); }

    //==============================================================================
    // MIDI controller mapping and learn (see MidiControllerMap).
    using MidiMappableParameter = ::MidiMappableParameter;
    static const std::vector<MidiMappableParameter>& getMidiMappableParameters()
    {
        return MidiControllerMap::getMidiMappableParameters();
    }
    /// Arms learning for a table row (0..63); the next control change assigns its controller.
    void beginMidiLearn(int rowIndex) { midiControllerMap.beginMidiLearn(rowIndex); }
    juce::String getMidiMappingSummary() const { return midiControllerMap.getMidiMappingSummary(); }
    /// The controller assigned to a table row, -1 when none.
    int getMidiCcAssignment(int rowIndex) const noexcept { return midiControllerMap.getAssignment(rowIndex); }

    //==============================================================================
    // Factory presets (see FactoryPresets).
    using FactoryPreset = ::FactoryPreset;
    static std::vector<FactoryPreset> getFactoryPresets() { return FactoryPresets::getFactoryPresets(); }
    /// Message thread; one undo step. An index outside the list does nothing.
    void applyFactoryPreset(int index);

    //==============================================================================
    // Looper, meters, tuner, clip flag and analysis block: what the editor's timer reads (atomics
    // written by the audio thread; the getters are safe on the message thread).

    using LooperCommand = Looper::Command;
    using LooperState = Looper::State;

    /// Message thread: queues a `LooperCommand` value; never blocks; dropped when 31 already wait.
    void pushLooperCommand(int command) noexcept { chain.pushLooperCommand(command); }
    /// Audio thread, or while not processing: applies one command at once (other values ignored).
    void applyLooperCommand(int command) noexcept { chain.getLooper().applyCommand(command); }
    /// Loop length in samples (0 = no loop), as of the last processed sub-block.
    int getLooperLength() const noexcept { return chain.getLooper().getLengthSnapshot(); }
    bool isLooperPlaying() const noexcept { return chain.getLooper().isPlaying(); }
    bool isLooperRecording() const noexcept { return chain.getLooper().isRecording(); }

    /// Meter values (linear peaks falling by 0.92 per sub-block).
    float getInputPeak() const noexcept { return chain.getLevelMeters().getInputPeak(); }
    float getOutputPeak() const noexcept { return chain.getLevelMeters().getOutputPeak(); }
    /// The largest absolute sample of channels 0 .. numChannels - 1 (0 when none or cleared).
    static float getBlockPeak(const juce::AudioBuffer<float>& buffer, int start, int numChannels) noexcept
    {
        return LevelMeters::getBlockPeak(buffer, start, numChannels);
    }

    /// Tuner read-outs: Hz (0 when too quiet), cents (-50 .. 50) and "C" .. "B" or "--".
    float getTunerFrequency() const noexcept { return chain.getTuner().getFrequency(); }
    float getTunerCents() const noexcept { return chain.getTuner().getCents(); }
    juce::String getTunerNoteName() const { return chain.getTuner().getNoteName(); }

    /// The play head's tempo when it reports one above 0, else fallback when above 0, else 120.
    double getHostBpm(double fallback) const;

    /// One model load request as the loading thread runs it, and its steps (see NeuralModelSlot).
    using NamLoadJob = NeuralModelSlot::LoadJob;
    using NamLoadStep = NeuralModelSlot::LoadStep;

private:
    static BusesProperties makeBuses();

    // Start-of-sub-block services of later parts of the chain (looper queue, cabinet hand-off,
    // MIDI mapping); called in this order on every sub-block.
    void processLooperCommands() noexcept;
    void applyPendingCabinetIrs() noexcept;
    void handleMidiControllers(const juce::MidiBuffer& midi) noexcept;

    void processSubBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void updateTempoAndTransport(ChainContext& context) noexcept;

    friend class ProcessorState;
    /// loadNamModel; with keepPathOnFailure (a path from a restored state) a failed load leaves
    /// the path requested, also for the reload at the next prepareToPlay.
    void requestNamModel(const juce::String& path, bool keepPathOnFailure);
    /// A slot's path from a restored state (see CabinetSlots::restoreCabinetIr): loaded, or kept
    /// with its refusal while the slot plays the unit impulse.
    void restoreCabinetIr(int slot, const juce::String& path) { cabinetSlots.restoreCabinetIr(slot, path); }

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
    juce::String backgroundImagePath;
    std::atomic<bool> isPrepared{false};
    int processingChannelCount = 2;

    MidiControllerMap midiControllerMap{parameters};
    ProcessorState processorState{*this};

    NeuralModelSlot modelSlot{pathLock};
    CabinetSlots cabinetSlots{parameters, pathLock, isPrepared, modelSlot.getSampleRate()};

public:
    /// Tests only: see NeuralModelSlot::loadStepHook.
    std::function<void(NamLoadStep, const NamLoadJob&)>& namLoadStepHook{modelSlot.loadStepHook};

private:
    // Per sub-block values read by the stages.
    ParameterSnapshot snapshot{parameters};

    // The stages, in the stage table's order; the driver keeps only the bypass crossfade and the
    // transport flag of the previous sub-block.
    EffectChain chain{modelSlot.getHandOff(), modelSlot.getMatchGainDb()};
    GlobalBypass globalBypass;
    bool lastHostPlaying = false;

public:
    /// The limiter is holding the gain down (written once per sub-block).
    const std::atomic<bool>& clipFlag{chain.getLimiter().getClipFlag()};
    /// The spectrum feed's hand-over: when `analysisReady` reads 1, copy the 512 samples of
    /// `analysisBlock`, then store 0; the audio thread collects nothing while it reads 1.
    const std::array<float, AnalysisFeed::blockSize>& analysisBlock{chain.getAnalysisFeed().getBlock()};
    std::atomic<int>& analysisReady{chain.getAnalysisFeed().getReadyFlag()};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnAudioProcessor)
};
