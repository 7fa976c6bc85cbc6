#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 13, the two-slot cabinet on the output channels; skipped while a full-rig model runs.
/// Its low and high cut filters are group 4 of the coefficient pass.
class CabinetStage
{
public:
    /// Setup: the cut filters pass through and their keys are forgotten.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: recomputes the cut filters when `irLowCutHz`, `irHighCutHz` or the rate changed.
    /// The stored high-cut key is the parameter value, before its limit to 0.49 sr.
    void updateCutFilters(const ChainContext& context, bool rateChanged) noexcept;

    /// Real time. Not built yet: passes the audio through.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    StageMath::StereoFilter irLowCutFilters, irHighCutFilters;
    std::array<float, 2> irFilterKeys{-1.0f, -1.0f};
};
