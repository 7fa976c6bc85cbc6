#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Part of stage 4: the wah band-pass on the input channels (with `wahEnable`), manual or swept
/// by its own LFO, which advances once per sub-block at stage 11. Its coefficients are group 3 of
/// the coefficient pass and follow the LFO every sub-block.
class Wah
{
public:
    /// Setup: the filters pass through.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the filters and restarts the LFO at phase 0.
    void reset() noexcept;

    /// Real time: centre and Q from the parameters and the LFO phase at the sub-block's start.
    void updateCoefficients(const ChainContext& context) noexcept;

    /// Real time: with `wahEnable` on, band-passes channels 0 .. numInputs - 1 in place (channel
    /// 0 through the first filter, every other channel through the second); off, does nothing.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Stage 11, real time: advances the LFO by the sub-block's length at lfoRateHz(`wahDepth`),
    /// whether or not the wah is on or automatic.
    void advanceLfo(const ChainContext& context) noexcept;

    /// The auto-wah sweep rate: 0.3 Hz at depth 0 to 2.8 Hz at depth 1.
    static float lfoRateHz(float depth) noexcept;

    /// The LFO phase in radians, 0 .. 2 pi.
    float getLfoPhase() const noexcept { return wahLfoPhase; }

private:
    StageMath::StereoFilter wahFilters;
    float wahLfoPhase = 0.0f;
};
