#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/model/NamRuntimeHandOff.h"

#include <atomic>
#include <juce_dsp/juce_dsp.h>
#include <memory>

class NamRuntime;

/// Stage 6, the amplifier: the loaded neural model (swapped with a 20 ms crossfade) or the
/// built-in saturation with optional 2x/4x oversampling, followed by a delay that keeps the
/// stage's latency at 128 samples either way.
///
/// The model slot publishes runtimes into `handOff`; this stage takes them on the audio thread
/// and only ever drops its references (the slot's retire list frees runtimes elsewhere).
class AmplifierStage
{
public:
    static constexpr int latencySamples = 128;
    static constexpr int maxSubBlock = 128;

    /// `matchGainDb` receives the running model's loudness-match gain in dB (0 without one).
    AmplifierStage(NamRuntimeHandOff& handOff, std::atomic<float>& matchGainDb);
    ~AmplifierStage();

    /// Setup (allocates): new oversamplers for the process spec's channels and block size, the latency
    /// line at 128 samples, and no runtime held (the crossfade forgotten).
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Destroys the oversamplers (the built-in path then runs without oversampling until the
    /// next prepare).
    void release();

    /// Real time, after the parameter snapshot: takes the published runtime unless `namBypass`
    /// is on (when no crossfade runs) and sets the context's model-path and full-rig flags.
    void checkModelSlot(ChainContext& context) noexcept;

    /// Real time: runs the neural or the built-in path on the output channels.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Audio thread, before process(): whether the runtimes it processes (the running one and
    /// the one fading out) pass the model's input on instead of its sound (see
    /// NamRuntime::skipModelSound). For tests and tools that measure the chain around the model.
    void skipModelSound(bool skipped) noexcept { modelSoundSkipped = skipped; }

private:
    void processNeural(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
    void processBuiltIn(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
    void passThroughLatencyLine(float* const* channels, int numChannels, int numSamples) noexcept;
    /// Pushes input through the latency line without using what comes out.
    void feedLatencyLine(const float (*channels)[maxSubBlock], int numChannels, int numSamples) noexcept;

    NamRuntimeHandOff& publishedNamRuntime;
    std::atomic<float>& namMatchGainDb;

    NamRuntime* fadingNamRuntime = nullptr;
    NamRuntime* activeNamRuntime = nullptr;
    int namCrossfadeRemaining = 0;
    bool modelSoundSkipped = false;
    float namFadeBuffer[2][maxSubBlock]{};

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x, oversampler4x;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> latencyDelayLine{256};
};
