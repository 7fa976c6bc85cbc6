#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 3, the feed-forward compressor on the input channels (with `compEnable`).
/// Not built yet: passes the audio through.
class Compressor
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
