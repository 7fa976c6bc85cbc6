#pragma once

#include "processor/chain/ChainContext.h"

#include <atomic>
#include <juce_dsp/juce_dsp.h>

/// Stage 24, the output limiter (with `limiterEnabled`): instant attack to hold the largest
/// output channel at `limiterThreshDb`, 80 ms release towards unity. Raises the clip flag while
/// the gain is held below 0.998; with the limiter off the flag is false.
class Limiter
{
public:
    /// Setup: gain 1.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Gain 1.
    void reset() noexcept;

    /// Real time: limits the output channels of one sub-block in place and sets the clip flag.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Any thread: the limiter is holding the gain down (written once per sub-block).
    const std::atomic<bool>& getClipFlag() const noexcept { return clipFlag; }
    /// Audio thread (or tests while not processing): the current gain.
    float getGain() const noexcept { return limiterGain; }

private:
    float limiterGain = 1.0f;
    std::atomic<bool> clipFlag{false};
};
