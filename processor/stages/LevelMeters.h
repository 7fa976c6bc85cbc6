#pragma once

#include "processor/chain/ChainContext.h"

#include <atomic>
#include <juce_dsp/juce_dsp.h>

/// Stages 1 and 26, the input and output peak meters: linear peaks that hold the sub-block's
/// largest absolute sample and otherwise fall by the factor 0.92 per sub-block (so their speed
/// in time depends on the sub-block size).
class LevelMeters
{
public:
    /// The largest absolute sample over channels 0 .. numChannels - 1 and all samples of the
    /// buffer; 0 when numChannels is below 1 or the buffer is marked cleared. start is unused.
    /// numChannels must not exceed the buffer's channel count.
    static float getBlockPeak(const juce::AudioBuffer<float>& buffer, int start, int numChannels) noexcept;

    /// Setup: nothing to size (the peaks survive a prepare).
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Both peaks 0.
    void reset() noexcept;

    /// Real time, stage 1: the input channels' peak.
    void measureInput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;
    /// Real time, stage 26: the output channels' peak.
    void measureOutput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Any thread: the meter values (linear).
    float getInputPeak() const noexcept { return inputPeak.load(); }
    float getOutputPeak() const noexcept { return outputPeak.load(); }

private:
    static constexpr float fall = 0.92f;

    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
};
