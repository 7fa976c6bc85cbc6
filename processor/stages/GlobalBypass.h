#pragma once

#include <juce_dsp/juce_dsp.h>

/// The global bypass: a copy of the input delayed by the chain's 128-sample latency, and the
/// crossfade (ramp floor(sr x 0.01)) from the processed signal to that copy at the end of the
/// chain.
class GlobalBypass
{
public:
    static constexpr int latencySamples = 128;
    static constexpr int maxSubBlock = 128;

    /// Setup: sizes the dry line for the process spec's channels, empties it and jumps the crossfade
    /// weight to 1 (bypassed) or 0.
    void prepare(const juce::dsp::ProcessSpec& spec, bool bypassed);

    /// Real time: the crossfade's next target, 1 when the "Global Bypass" parameter or the host's
    /// bypass is on.
    void setBypassed(bool bypassed) noexcept;

    /// Real time: the host's own bypass switch, set around a block the host bypasses; it counts
    /// as the parameter being on at the next setBypassed.
    void setHostBypassed(bool bypassed) noexcept { hostBypassed = bypassed; }

    /// Real time: pushes the first `numChannels` (<= 2) channels of the sub-block (<= 128
    /// samples) into the dry line and keeps what comes out, the input of 128 samples earlier.
    void captureDry(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    /// Real time: x = (1 - t) x + t dry for the first `numChannels` channels.
    void applyCrossfade(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassSmoother;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelayLine{256};
    float dryBuffer[2][maxSubBlock]{};
    bool hostBypassed = false;
};
