#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 19, the tremolo on every output channel (with `tremoloEnable`): gain
/// 1 - (1 - lfo) x `tremoloDepth` with a sine, square or triangle LFO (0 .. 1), at `tremoloRate`
/// or, synced, at a division of the context's tempo. Switched off, its phase stands still.
class Tremolo
{
public:
    /// LFO cycles per beat of `tremoloDivision` 1/4, 1/8, 1/8D, 1/8T, 1/16.
    static constexpr std::array<float, 5> cyclesPerBeat{1.0f, 2.0f, 1.5f, 3.0f, 4.0f};

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    /// Transport start: the LFO restarts from phase 0.
    void restartPhase() noexcept;

    /// Real time: processes one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The LFO rate in Hz for this sub-block's parameters and tempo.
    static float rateHz(const ChainContext& context) noexcept;
    /// The LFO value (0 .. 1) at `phase` for `tremoloShape` index `shape` (0 sine, 1 square,
    /// 2 triangle; anything else sine).
    static float lfoValue(int shape, float phase) noexcept;

private:
    float tremoloPhase = 0.0f;
};
