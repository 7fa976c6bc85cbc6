#pragma once

#include "processor/model/NamRuntimeHandOff.h"
#include "processor/stages/ParameterSnapshot.h"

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

    //==============================================================================
    // Neural model slot. Requests return at once; the model is read and built on the one-thread
    // pool "Pool" and only the newest request publishes.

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

    /// The play head's tempo when it reports one above 0, else fallback when above 0, else 120.
    double getHostBpm(double fallback) const;

    /// One model load request as the pool runs it.
    struct NamLoadJob
    {
        TarnAudioProcessor* processor = nullptr;
        juce::String path;
        std::int64_t generation = 0;
        double sampleRate = 48000.0;
    };

    /// The steps of a load job in order. After each one the job stops if its request is no
    /// longer the newest (a newer request, an unload, prepareToPlay or destruction).
    enum class NamLoadStep
    {
        fileRead,
        modelBuilt,
        warmedUp,
        published
    };
    /// Tests only: called on the loading thread after each step (for `published`, once the
    /// runtime is published and pathLock released). Set it while no load is queued or running.
    std::function<void(NamLoadStep, const NamLoadJob&)> namLoadStepHook;

private:
    static BusesProperties makeBuses();

    // Start-of-sub-block services of later parts of the chain (looper queue, cabinet hand-off,
    // MIDI mapping); called in this order on every sub-block.
    void processLooperCommands() noexcept;
    void applyPendingCabinetIrs() noexcept;
    void handleMidiControllers(juce::MidiBuffer& midi) noexcept;

    void processSubBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void updateTempoAndTransport() noexcept;
    void updateFilterCoefficients(float sr) noexcept;
    void checkModelSlot(float sr) noexcept;
    void processAmplifier(juce::AudioBuffer<float>& buffer, int nIn, int nOut, int n, float sr) noexcept;
    void processNeuralAmplifier(juce::AudioBuffer<float>& buffer, int nOut, int n, float sr) noexcept;
    void processBuiltInAmplifier(juce::AudioBuffer<float>& buffer, int nIn, int nOut, int n) noexcept;
    void passThroughLatencyLine(float* const* channels, int numChannels, int numSamples) noexcept;
    void applyBypassCrossfade(juce::AudioBuffer<float>& buffer, int nOut, int n) noexcept;

    void runNamLoadJob(const NamLoadJob& job);
    /// Stops every load in flight from publishing and empties the published slot (pathLock held).
    void clearPublishedNamRuntime();
    /// Frees the retired runtimes the audio thread can no longer reach (outside pathLock); while
    /// it still holds one, a pool job keeps trying until it lets go or a newer request comes.
    void purgeRetiredNamRuntimes();
    /// pathLock held: moves the unreachable retired runtimes into unused; true when a runtime
    /// that is not the published one stays behind (still held by the audio thread).
    bool takeUnusedNamRuntimes(std::vector<std::shared_ptr<NamRuntime>>& unused);

    juce::UndoManager undoManager;

public:
    /// The parameter tree (state type "Parameters"); changes made through it are undoable.
    juce::AudioProcessorValueTreeState parameters;

private:
    // Two channels of each filter; the chain's stages own their use, the driver their coefficients.
    using Filter = juce::dsp::IIR::Filter<float>;
    std::array<Filter, 2> irLowCutFilters, irHighCutFilters;
    std::array<Filter, 2> bassFilters, midFilters, trebleFilters, presenceFilters;
    std::array<Filter, 2> preAmpHighPassFilters, wahFilters;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x, oversampler4x;

    juce::dsp::ProcessSpec processSpec{0.0, 0, 0};

public:
    /// Recursive: guards the paths and model status; never taken on the audio thread, never
    /// together with the parameter tree's own lock.
    juce::CriticalSection pathLock;

private:
    juce::String cabIrPathA, cabIrPathB, backgroundImagePath;
    std::atomic<bool> isPrepared{false};
    std::atomic<float> inputPeak{0.0f}, outputPeak{0.0f};
    float delayModPhase = 0.0f, killPhase = 0.0f, wahLfoPhase = 0.0f;
    int processingChannelCount = 2;

    float tremoloPhase = 0.0f;
    std::array<Filter, 6> peqFilters; // band-major: band b, channel c at 2 b + c
    float metroPhase = 0.0f;
    int metroBeatIndex = 0, metroClickBeat = 0, metroClickAge = 0;
    float metroClickPhase = 0.0f;
    bool metroClickActive = false;
    bool lastHostPlaying = false;

    std::atomic<int> midiLearnIndex{-1};
    std::array<std::atomic<int>, 128> midiCcAssignments;

    juce::ThreadPool namLoadPool{1, 0, juce::Thread::Priority::normal};
    std::atomic<std::int64_t> namLoadGeneration{0};
    std::atomic<int> namLoadJobsInFlight{0};        // load jobs queued or running (not purge jobs)
    std::atomic<double> currentSampleRate{48000.0}; // written under pathLock

    // The published runtime goes to the audio thread as a plain pointer through a lock-free
    // hand-off (see NamRuntimeHandOff for why not an atomic shared_ptr); the retire list owns
    // every runtime ever published until the hand-off reports it unused, and is purged on the
    // loading, message and preparing threads (or at destruction), so the audio thread never
    // frees one.
    NamRuntimeHandOff publishedNamRuntime;
    NamRuntime* fadingNamRuntime = nullptr;                        // audio thread only
    NamRuntime* activeNamRuntime = nullptr;                        // audio thread only
    std::vector<std::shared_ptr<NamRuntime>> namRuntimeRetireList; // pathLock
    bool namSlotClosing = false;                                   // pathLock; set by the destructor

    static constexpr int maxSubBlock = 128;
    float namFadeBuffer[2][maxSubBlock]{};
    int namCrossfadeRemaining = 0;
    bool modelPathActive = false; // this sub-block runs the neural path
    bool fullRigSkip = false;     // and the model holds the tone stack and cabinet

    // The dry copy for the bypass crossfade and the delay that keeps the 128-sample latency
    // when no model runs.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelayLine{256},
        latencyDelayLine{256};

    float dryBuffer[2][maxSubBlock]{};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassSmoother, inputTrimSmoother,
        outputVolumeSmoother;

    juce::String pendingNamPath, loadedNamPath, namStatusText{"NAM: Ready to load"};
    std::atomic<float> namMatchGainDb{0.0f};

    // Inputs of the last coefficient pass; the construction values differ from every legal value.
    std::array<float, 4> toneStackKeys{-999.0f, -999.0f, -999.0f, -999.0f};
    struct PreAmpKeys
    {
        bool metal = false;
        float tightLowCutHz = -1.0f;
    } preAmpKeys;
    std::array<float, 2> irFilterKeys{-1.0f, -1.0f};
    std::array<float, 9> peqKeys{-1.0f, -999.0f, -1.0f, -1.0f, -999.0f, -1.0f, -1.0f, -999.0f, -1.0f};
    double lastCoefficientSampleRate = 0.0;

    // Per sub-block values read by the stages.
    ParameterSnapshot snapshot{parameters};
    double tempoBpm = 120.0;
    bool hostPlaying = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnAudioProcessor)
};
