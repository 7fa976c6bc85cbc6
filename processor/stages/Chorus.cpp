/*
 * Runs a two-voice chorus with one mono delay line per side. Per sample, the shared phase
 * advances, each side's delay follows the sine of the phase (offset a quarter cycle for the
 * right), and the delayed sample is mixed with the dry one by chorusMix.
 */
#include "processor/stages/Chorus.h"

#include "processor/stages/StageMath.h"

void Chorus::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Each side has a line of its own, so each line needs only one channel.
    const juce::dsp::ProcessSpec mono{spec.sampleRate, spec.maximumBlockSize, 1};
    for (auto* line : {&chorusDelayLineLeft, &chorusDelayLineRight})
    {
        line->setMaximumDelayInSamples(capacity);
        line->prepare(mono);
    }
    chorusPhase = 0.0f;
}

void Chorus::reset() noexcept
{
    chorusDelayLineLeft.reset();
    chorusDelayLineRight.reset();
    chorusPhase = 0.0f;
}

float Chorus::delayInSamples(float lfo, float depth, float sampleRate) noexcept
{
    // With depth 1 at 48000 Hz, lfo = 1 gives 12 ms, or 576 samples, while lfo = -1 gives -2 ms,
    // which is clamped to 1 sample.
    return juce::jmax(1.0f, (lfo * 7.0f * depth + 5.0f) * 0.001f * sampleRate);
}

void Chorus::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(chorusEnable))
        return;

    const auto sr = context.sampleRate;
    const auto rate = p.value(chorusRate);
    const auto depth = p.value(chorusDepth);
    const auto mix = p.value(chorusMix);
    const bool stereo = context.numOutputs >= 2;
    auto* left = buffer.getWritePointer(0);
    auto* right = stereo ? buffer.getWritePointer(1) : nullptr;

    for (int i = 0; i < context.numSamples; ++i)
    {
        // The phase advances before the read even on a mono output, so the left side moves the
        // same way in either layout.
        chorusPhase = StageMath::advancePhase(chorusPhase, rate, sr);
        const auto dL = delayInSamples(std::sin(chorusPhase), depth, sr);
        const auto dR = delayInSamples(std::sin(chorusPhase + juce::MathConstants<float>::halfPi), depth, sr);

        chorusDelayLineLeft.pushSample(0, left[i]);
        // Linear interpolation allows fractional delays as the LFO sweeps.
        const auto wetL = chorusDelayLineLeft.popSample(0, dL);
        left[i] = (1.0f - mix) * left[i] + mix * wetL;

        if (stereo)
        {
            chorusDelayLineRight.pushSample(0, right[i]);
            const auto wetR = chorusDelayLineRight.popSample(0, dR);
            right[i] = mix * wetR + (1.0f - mix) * right[i];
        }
    }
}
