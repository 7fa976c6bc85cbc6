/*
 * Scales every output channel by one gain per sample that ramps linearly to the `outputVolume`
 * target, refreshed each sub-block.
 */
#include "processor/stages/OutputVolume.h"

#include "processor/stages/StageMath.h"

void OutputVolume::prepare(const juce::dsp::ProcessSpec& spec, float volumeDb)
{
    // At 48 kHz the ramp is 960 samples.
    outputVolumeSmoother.reset((int) std::floor(spec.sampleRate * 0.02));
    outputVolumeSmoother.setCurrentAndTargetValue(StageMath::decibelsToGain(volumeDb));
}

void OutputVolume::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    outputVolumeSmoother.setTargetValue(StageMath::decibelsToGain(context.params.value(ParameterIds::outputVolume)));

    for (int i = 0; i < context.numSamples; ++i)
    {
        const auto gain = outputVolumeSmoother.getNextValue();
        for (int ch = 0; ch < context.numOutputs; ++ch)
            buffer.getWritePointer(ch)[i] *= gain;
    }
}
