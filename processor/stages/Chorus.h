#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 16, the chorus on channels 0 and 1 (with `chorusEnable`): each side reads its own delay
/// line at a delay that swings around 5 ms by up to 7 ms x `chorusDepth`, never below one sample;
/// the right side's LFO runs a quarter cycle ahead of the left's. Switched off, the stage keeps its
/// lines and phase as they are.
class Chorus
{
public:
    static constexpr int capacity = 4096;

    /// Setup (allocates): sizes both lines (mono each) and clears them; the phase restarts at 0.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears both lines and the phase.
    void reset() noexcept;

    /// Real time: processes one sub-block in place (channel 1 only with two outputs).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The delay in samples for an LFO value `lfo` (-1 .. 1): max(1, (lfo x 7 depth + 5) ms).
    static float delayInSamples(float lfo, float depth, float sampleRate) noexcept;

private:
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    Line chorusDelayLineLeft{capacity};
    Line chorusDelayLineRight{capacity};
    float chorusPhase = 0.0f;
};
