#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 5, the distortion pedal and its own fast gate, on the output channels (with
/// `distEnable`).
///
/// Per channel: gain, a low cut that keeps 8 % of the lows, a blend of soft, hard and folded
/// clipping shaped by the voicing (`distMode`), a one-pole tone low-pass whose upper part comes
/// back scaled by the tone knob and `distPresenceDb`, a last soft clip, output gain and the
/// dry/wet mix. Then one gate over all output channels (1.2 ms attack, 20 ms release, about
/// 4 dB of hysteresis) that leaves 10 % of the signal when closed. While the pedal is off its
/// state is kept, so switching it on again continues from it.
class DistortionPedal
{
public:
    /// One row of the voicing table: shaper constants and the tone / low-cut ranges in Hz.
    struct Voicing
    {
        float inputScale, hardShare, foldScale;
        float toneLowHz, toneHighHz, lowCutLowHz, lowCutHighHz;
    };
    static constexpr std::array<Voicing, 4> voicings{{
        {1.0f, 1.0f, 1.0f, 900.0f, 7200.0f, 120.0f, 260.0f},    // Tight
        {1.45f, 1.28f, 1.45f, 900.0f, 7200.0f, 150.0f, 330.0f}, // Brutal
        {1.65f, 0.72f, 2.1f, 700.0f, 4200.0f, 80.0f, 190.0f},   // Fuzz
        {2.25f, 1.45f, 2.6f, 850.0f, 5200.0f, 170.0f, 360.0f},  // Insane
    }};

    /// The per-sub-block values derived from the parameters.
    struct Settings
    {
        int mode = 0; ///< voicing index 0 .. 3
        float gain = 1.0f, outGain = 1.0f, presence = 1.0f;
        float drive = 0.0f, tone = 0.0f, mix = 1.0f;
        float d = 0.0f, bias = 0.0f, fold = 0.0f;
        float toneHz = 0.0f, lowCutHz = 0.0f; ///< after their limits
        float cTone = 0.0f, cLow = 0.0f;
    };
    /// Works out the settings from the snapshot at `sampleRate`.
    static Settings settingsFor(const ParameterSnapshot& params, float sampleRate) noexcept;

    /// Setup: clears the filter states and the gate envelope; the gate starts open with gain 1.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// The same as prepare's reset.
    void reset() noexcept;

    /// Real time: processes channels 0 .. numOutputs - 1 of one sub-block in place (state index
    /// = channel mod 2), then the gate. Does nothing while `distEnable` is off.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    bool isGateOpen() const noexcept { return distGateOpen; }
    float getGateGain() const noexcept { return distGateGain; }

private:
    void shape(float* samples, int numSamples, int stateIndex, const Settings& s) noexcept;
    void gate(float* const* channels, int numChannels, int numSamples, float openLevel, float sampleRate) noexcept;

    std::array<float, 2> distLowCutState{};
    std::array<float, 2> distToneState{};
    float distGateEnvelope = 0.0f;
    float distGateGain = 1.0f;
    bool distGateOpen = true;
};
