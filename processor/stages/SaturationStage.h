#pragma once

#include <juce_dsp/juce_dsp.h>

/// The built-in amplifier: a fixed tanh shaper set by the amplifier type and metal mode.
///
/// For every sample x of the block: a = x * drive, y = tanh(a * g) * o; with metal mode
/// y = 0.62 y + 0.38 clamp(0.88 a, -0.95, 0.95). g and o come from the amplifier type
/// (Clean 0.72/1.05, Crunch 1/1, Lead 1.38/0.92), times 1.16 and 0.96 in metal mode.
struct SaturationStage
{
    /// ampType: 0 Clean, 1 Crunch, 2 Lead (other values are clamped into that range).
    static SaturationStage forAmp(float drive, int ampType, bool metal) noexcept;

    /// Shapes the block in place (any number of channels and samples). Real time.
    void operator()(juce::dsp::AudioBlock<float> block) const noexcept;

    float process(float x) const noexcept;

    float drive = 1.0f;
    float gain = 1.0f;
    float output = 1.0f;
    bool metal = false;
};
