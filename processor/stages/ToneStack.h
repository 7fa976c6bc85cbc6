#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 8, the four-band tone stack (bass, mid, treble, presence) on the output channels;
/// skipped while a full-rig model runs. Its coefficients are group 1 of the coefficient pass.
class ToneStack
{
public:
    /// Setup: every filter passes through and the keys are forgotten.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: recomputes the four filters when a gain or the rate changed.
    void updateCoefficients(const ChainContext& context, bool rateChanged) noexcept;

    /// Real time: bass, mid, treble, presence in series on each output channel (at most 2).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    StageMath::StereoFilter bassFilters, midFilters, trebleFilters, presenceFilters;
    // Bass, mid, treble, presence gain (dB) of the last update; -999 differs from every legal value.
    std::array<float, 4> toneStackKeys{-999.0f, -999.0f, -999.0f, -999.0f};
};
