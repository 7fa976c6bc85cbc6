#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <juce_dsp/juce_dsp.h>

/// Stage 17, the phaser on channels 0 and 1 (with `phaserEnable`): four first-order all-pass
/// sections per channel sharing one coefficient, whose corner sweeps from 200 Hz up to
/// 200 + 3800 x `phaserDepth` Hz, with the last section's previous output fed back to the input
/// by `phaserFeedback` (below 1, so the loop always decays). Switched off, the stage keeps its
/// states and phase as they are.
class Phaser
{
public:
    static constexpr int sections = 4;

    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Zeroes the phase and every all-pass state.
    void reset() noexcept;

    /// Real time: processes one sub-block in place (channel 1 only with two outputs).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    float phaserPhase = 0.0f;
    std::array<std::array<float, sections>, 2> phaserStates{}; // [channel][section]
    std::array<float, 2> phaserLastOutput{};
};
