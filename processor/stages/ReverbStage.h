#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 21, the reverb with pre-delay on the output channels.
/// Not built yet: passes the audio through.
class ReverbStage
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
