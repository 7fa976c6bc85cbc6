#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 18, the flanger on channels 0 and 1 (with `flangerEnable`): a delay of 1 to
/// 1 + 5 x `flangerDepth` ms (never below one sample), the same for both sides, with the last
/// delayed sample fed back by `flangerFeedback` (negative values invert it). Switched off, the
/// stage keeps its lines, feedback samples and phase as they are.
class Flanger
{
public:
    static constexpr int capacity = 2048;

    /// Setup (allocates): sizes both lines (mono each) and clears them, the phase and feedback.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: processes one sub-block in place (channel 1 only with two outputs).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The delay in samples for an LFO value `lfo` (-1 .. 1): max(1, (1 + 5 depth (0.5 + 0.5 lfo)) ms).
    static float delayInSamples(float lfo, float depth, float sampleRate) noexcept;

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    Line flangerDelayLineLeft{capacity};
    Line flangerDelayLineRight{capacity};
    float flangerPhase = 0.0f;
    std::array<float, 2> flangerLastOutput{};
};
