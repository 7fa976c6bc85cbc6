#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 20, the feedback delay on every output channel. It has no switch: it always runs (and
/// keeps ringing out with its feedback) and `delayMix` decides how much is heard. The time is
/// `delayTimeMs` or, synced, a division of the context's tempo, swung by `delayModDepth` ms at
/// `delayModRate`; whatever they combine to is held between one sample and the line's maximum
/// of 4.1 s at the prepared rate.
class DelayStage
{
public:
    /// Fraction of a beat of `delayDivision` 1/4, 1/8, 1/8D, 1/8T, 1/16.
    static constexpr std::array<double, 5> beatFractions{1.0, 0.5, 0.75, 1.0 / 3.0, 0.25};

    /// Setup (allocates): resizes the line to int(sr x 4.1) samples for the process spec's channels and
    /// clears it. The modulation phase is left as it is.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the line.
    void reset() noexcept;
    /// Transport start: the delay modulation restarts from phase 0.
    void restartModulation() noexcept;

    /// Real time: processes one sub-block in place (at most the prepared channels).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The unmodulated delay time in ms for this sub-block's parameters and tempo.
    static double timeMs(const ChainContext& context) noexcept;
    /// The longest delay the line holds, in samples.
    int getMaximumDelaySamples() const noexcept { return delayLine.getMaximumDelayInSamples(); }

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine{192000};
    float delayModPhase = 0.0f;
};
