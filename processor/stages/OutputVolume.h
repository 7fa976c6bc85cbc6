#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 7, the output volume: a smoothed gain on the output channels (ramp floor(sr x 0.02)).
class OutputVolume
{
public:
    /// Setup: sets the ramp length for the process spec's rate and jumps to the gain of `volumeDb`.
    void prepare(const juce::dsp::ProcessSpec& spec, float volumeDb);

    /// Real time: ramps towards `outputVolume` and applies the gain to the output channels.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputVolumeSmoother;
};
