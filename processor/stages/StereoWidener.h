#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 15, the mid/side widener on channels 0 and 1 (with `widenerEnable` and two outputs):
/// the side signal is scaled by `widenerWidth` (0 mono, 1 unchanged, 2 twice the side). It has
/// no state.
class StereoWidener
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: processes one sub-block in place; does nothing with fewer than two outputs.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
