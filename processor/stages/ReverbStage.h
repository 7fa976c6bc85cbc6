#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 21, the framework's reverb fed through a pre-delay, on every output channel. It has no
/// switch: `reverbMix` is the reverb's wet level and the dry input is added back at
/// (1 - `reverbMix`), so the pre-delay moves only the reverberated part and the dry part keeps
/// its timing.
class ReverbStage
{
public:
    static constexpr int maxSubBlock = 128;

    /// Setup (allocates): resizes the pre-delay line to int(sr x 0.12) samples for the process spec's
    /// channels (1 or 2) and clears it; clears the reverb and gives it the parameters of `params`
    /// (which must hold a full read) without a ramp.
    void prepare(const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params);
    /// Clears the pre-delay line and the reverb.
    void reset() noexcept;

    /// Real time: processes one sub-block (at most 128 samples, 1 or 2 channels) in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The longest pre-delay the line holds, in samples.
    int getMaximumPreDelaySamples() const noexcept { return reverbPreDelayLine.getMaximumDelayInSamples(); }

private:
    static juce::dsp::Reverb::Parameters parametersOf(const ParameterSnapshot& params) noexcept;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> reverbPreDelayLine{22050};
    juce::dsp::Reverb reverb;
    float reverbDryBuffer[2][maxSubBlock]{};
};
