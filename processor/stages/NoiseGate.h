#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 4, first part: the always-on noise gate with hysteresis, range and boost, on the input
/// channels.
///
/// A peak envelope over all input channels closes the gate when it falls below `gateThreshold` -
/// `gateHysteresisDb` and opens it again only above `gateThreshold`. The gain glides with the
/// release time (both ways) to 1 when open or to the `gateRangeDb` floor when closed; `boostDb`
/// follows it. There is no switch: the lowest threshold and the range decide how much it does.
class NoiseGate
{
public:
    /// Setup: the gate starts open, gain 1, envelope 0.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Open, gain 1, envelope 0.
    void reset() noexcept;

    /// Real time: processes channels 0 .. numInputs - 1 of one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    bool isOpen() const noexcept { return gateOpen; }
    float getGain() const noexcept { return gateGain; }
    float getEnvelope() const noexcept { return gateEnvelope; }

private:
    float gateEnvelope = 0.0f;
    float gateGain = 1.0f;
    bool gateOpen = true;
};
