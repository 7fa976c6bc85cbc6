#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 14, the three-band parametric equaliser on channels 0 and 1 (with `peqEnable`). Its
/// coefficients are group 5 of the coefficient pass, kept up to date whether or not it is on.
class ParametricEqualiser
{
public:
    /// Setup: every band passes through and the keys are forgotten.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: recomputes the three bands when any frequency, gain, Q or the rate changed.
    void updateCoefficients(const ChainContext& context, bool rateChanged) noexcept;

    /// Real time (with `peqEnable`): channel 0 through bands 1, 2, 3 in series; channel 1 through
    /// its own three bands when there are two outputs.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    std::array<juce::dsp::IIR::Filter<float>, 6> peqFilters; // band-major: band b, channel c at 2 b + c
    // Frequency, gain (dB), Q of bands 1..3 at the last update; -1 for frequencies and Q, -999 for gains.
    std::array<float, 9> peqKeys{};
};
