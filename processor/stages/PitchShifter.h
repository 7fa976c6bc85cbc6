#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 9, the two-tap pitch shifter, on the output channels (at most 2): two taps half a cycle
/// apart sweep delays of 32 .. 2080 samples over a 4096-sample ring per channel and are
/// crossfaded with a raised-cosine weight that is 0 where a tap's delay wraps. Within 0.01
/// semitone of 0 the signal passes untouched (no delay) while the rings keep filling.
class PitchShifter
{
public:
    static constexpr int ringSize = 4096;

    /// Setup: clears the rings, the write position and the phase.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: processes one sub-block in place by `pitchShiftSemi` semitones.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The ring of `channel` read `delay` samples behind the sample written last (linear
    /// interpolation); 0 <= delay < ringSize.
    float readPitchShiftTap(int channel, double delay) const noexcept;

private:
    std::array<std::array<float, ringSize>, 2> pitchRing{};
    int pitchWritePos = 0;
    double pitchPhase = 0.0;
};
