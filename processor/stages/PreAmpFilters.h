#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Part of stage 4: the pre-amp high-pass on the input channels (30 Hz, or `tightLowCutHz` in
/// metal mode). Its coefficients are group 2 of the coefficient pass.
class PreAmpFilters
{
public:
    /// Setup: the filters pass through and the keys are forgotten.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: recomputes the high-pass when the metal flag, the tight cut or the rate changed.
    void updateCoefficients(const ChainContext& context, bool rateChanged) noexcept;

    /// Real time: filters channels 0 .. numInputs - 1 in place (channel 0 through the first
    /// filter, every other channel through the second).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    StageMath::StereoFilter preAmpHighPassFilters;
    struct PreAmpKeys
    {
        bool metal = false;
        float tightLowCutHz = -1.0f;
    } preAmpKeys;
};
