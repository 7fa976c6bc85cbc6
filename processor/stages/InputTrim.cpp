/*
 * Applies a linearly smoothed input gain. prepare jumps straight to the starting gain; each
 * process call retargets the smoother and steps it once per sample, which at 48 kHz ramps over 960
 * samples.
 */
#include "processor/stages/InputTrim.h"

#include "processor/stages/StageMath.h"

void InputTrim::prepare(const juce::dsp::ProcessSpec& spec, float trimDb)
{
    inputTrimSmoother.reset((int) std::floor(spec.sampleRate * 0.02));
    inputTrimSmoother.setCurrentAndTargetValue(StageMath::decibelsToGain(trimDb));
}

void InputTrim::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    inputTrimSmoother.setTargetValue(StageMath::decibelsToGain(context.params.value(ParameterIds::inputTrimDb)));

    for (int i = 0; i < context.numSamples; ++i)
    {
        const auto gain = inputTrimSmoother.getNextValue();
        for (int ch = 0; ch < context.numInputs; ++ch)
            buffer.getWritePointer(ch)[i] *= gain;
    }
}
