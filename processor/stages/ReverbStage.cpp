/*
 * Runs each output channel through a pre-delay line, then the reverb on the delayed signal, then
 * adds back a copy of the input saved before the delay. The reverb gets dry level 0 so the dry
 * path comes only from that copy; parametersOf maps the snapshot onto the reverb's parameters at
 * prepare and on every sub-block.
 */
#include "processor/stages/ReverbStage.h"

juce::dsp::Reverb::Parameters ReverbStage::parametersOf(const ParameterSnapshot& params) noexcept
{
    using namespace ParameterIds;
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = params.value(reverbRoomSize);
    parameters.damping = params.value(reverbDamping);
    parameters.wetLevel = params.value(reverbMix);
    // The dry part is added after the reverb instead, at 1 - mix.
    parameters.dryLevel = 0.0f;
    parameters.width = params.value(reverbWidth);
    parameters.freezeMode = 0.0f;
    return parameters;
}

void ReverbStage::prepare(const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params)
{
    // The parameters go in before the rate: setting the rate jumps the reverb's gain smoothers
    // to their targets, so playback starts at the current mix rather than gliding to it.
    reverb.reset();
    reverb.setParameters(parametersOf(params));
    reverb.prepare(spec);

    // At 48 kHz the line holds 5760 samples, 120 ms.
    reverbPreDelayLine.setMaximumDelayInSamples((int) (spec.sampleRate * 0.12));
    reverbPreDelayLine.prepare(spec);
}

void ReverbStage::reset() noexcept
{
    reverbPreDelayLine.reset();
    reverb.reset();
}

void ReverbStage::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    const auto& p = context.params;
    // The dry copy holds 128 samples per channel, so at most that many are processed.
    const auto n = juce::jmin(context.numSamples, maxSubBlock);
    const auto channels = juce::jlimit(1, 2, juce::jmin(context.numOutputs, buffer.getNumChannels()));
    const auto mix = p.value(ParameterIds::reverbMix);

    const auto maximum = (float) reverbPreDelayLine.getMaximumDelayInSamples();
    reverbPreDelayLine.setDelay(
        juce::jlimit(0.0f, maximum, p.value(ParameterIds::reverbPreDelayMs) * 0.001f * context.sampleRate));

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer(ch);
        for (int i = 0; i < n; ++i)
        {
            reverbDryBuffer[ch][i] = x[i];
            reverbPreDelayLine.pushSample(ch, x[i]);
            // Push before pop, so each sample comes out after the set delay.
            x[i] = reverbPreDelayLine.popSample(ch);
        }
    }

    // Set every sub-block; the reverb glides its gains to new values itself.
    reverb.setParameters(parametersOf(p));
    juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
    reverb.process(juce::dsp::ProcessContextReplacing<float>(block));

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer(ch);
        for (int i = 0; i < n; ++i)
            x[i] += (1.0f - mix) * reverbDryBuffer[ch][i];
    }
}
