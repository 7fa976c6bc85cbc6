#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stages 1 and 26, the input and output peak meters.
/// Not built yet: measures nothing.
class LevelMeters
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;

    /// Real time, stage 1: the input channels' peak.
    void measureInput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
    /// Real time, stage 26: the output channels' peak.
    void measureOutput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
