#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 2, the input trim: a smoothed gain on the input channels (ramp floor(sr x 0.02)).
class InputTrim
{
public:
    /// Setup: sets the ramp length for the process spec's rate and jumps to the gain of `trimDb`.
    void prepare(const juce::dsp::ProcessSpec& spec, float trimDb);

    /// Real time: ramps towards `inputTrimDb` (read by the driver before the full snapshot) and
    /// applies the gain to the input channels.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputTrimSmoother;
};
