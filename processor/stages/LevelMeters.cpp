/*
 * Tracks input and output peaks in atomics that the audio thread writes and any thread can read.
 * Each measurement keeps the larger of the sub-block's peak and the previous value times 0.92.
 */
#include "processor/stages/LevelMeters.h"

float LevelMeters::getBlockPeak(const juce::AudioBuffer<float>& buffer, int, int numChannels) noexcept
{
    if (numChannels < 1 || buffer.hasBeenCleared())
        return 0.0f;

    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Scans every sample the buffer holds, not only the sub-block's numSamples.
        const auto range = buffer.findMinMax(ch, 0, buffer.getNumSamples());
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }
    return peak;
}

void LevelMeters::prepare(const juce::dsp::ProcessSpec&) {}

void LevelMeters::reset() noexcept
{
    inputPeak.store(0.0f);
    outputPeak.store(0.0f);
}

void LevelMeters::measureInput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    const auto blockPeak = getBlockPeak(buffer, 0, context.numInputs);
    inputPeak.store(std::max(blockPeak, inputPeak.load() * fall));
}

void LevelMeters::measureOutput(const juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    float blockPeak = 0.0f;
    for (int ch = 0; ch < context.numOutputs; ++ch)
        blockPeak = std::max(blockPeak, buffer.getMagnitude(ch, 0, context.numSamples));
    outputPeak.store(std::max(outputPeak.load() * fall, blockPeak));
}
