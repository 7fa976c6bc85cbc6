#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 20, the synced and modulated feedback delay on the output channels.
/// Not built yet: passes the audio through.
class DelayStage
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;
    /// Transport start: the delay modulation restarts from phase 0.
    void restartModulation() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
