/*
 * Keeps a latency-aligned copy of the input and blends the chain's output towards it.
 * applyCrossfade reads the dryBuffer that captureDry filled, so captureDry must run first for each
 * sub-block, with the same channel and sample counts.
 */
#include "processor/stages/GlobalBypass.h"

void GlobalBypass::prepare(const juce::dsp::ProcessSpec& spec, bool bypassed)
{
    bypassSmoother.reset((int) std::floor(spec.sampleRate * 0.01));
    bypassSmoother.setCurrentAndTargetValue(bypassed ? 1.0f : 0.0f);

    dryDelayLine.prepare(spec);
    dryDelayLine.reset();
    // The delay equals latencySamples, so the dry copy lines up with the processed output 128
    // samples later.
    dryDelayLine.setDelay((float) latencySamples);
}

void GlobalBypass::setBypassed(bool bypassed) noexcept
{
    bypassSmoother.setTargetValue(bypassed || hostBypassed ? 1.0f : 0.0f);
}

void GlobalBypass::captureDry(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            dryDelayLine.pushSample(ch, buffer.getSample(ch, i));
            dryBuffer[ch][i] = dryDelayLine.popSample(ch);
        }
}

void GlobalBypass::applyCrossfade(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // One weight per sample is shared by all channels, so the fade is identical on each side.
        const auto t = bypassSmoother.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& x = buffer.getWritePointer(ch)[i];
            x = (1.0f - t) * x + t * dryBuffer[ch][i];
        }
    }
}
