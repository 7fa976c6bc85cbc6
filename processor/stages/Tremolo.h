#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 19, the tremolo on the output channels (with `tremoloEnable`).
/// Not built yet: passes the audio through.
class Tremolo
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;
    /// Transport start: the LFO restarts from phase 0.
    void restartPhase() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
