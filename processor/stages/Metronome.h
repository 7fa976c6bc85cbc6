#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 23, the metronome click on channels 0 and 1 (with `metroEnable`).
/// Not built yet: passes the audio through.
class Metronome
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;
    /// Transport start: phase, beat counter and click restart from 0.
    void restart() noexcept;
    /// Synced and the host stopped: the click in progress ends.
    void silenceClick() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
