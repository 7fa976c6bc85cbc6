#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 26, the 512-sample analysis block handed to the editor.
/// Not built yet: passes the audio through.
class AnalysisFeed
{
public:
    /// Setup (allocates): sizes the stage's state for `spec`.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the stage's state.
    void reset() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
};
