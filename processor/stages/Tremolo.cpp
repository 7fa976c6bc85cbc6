/*
 * Modulates amplitude from one phase shared by all channels. Each sub-block, process computes the
 * rate once, then advances the phase every sample and multiplies every output channel by the same
 * gain, so the channels stay in step. prepare, reset and restartPhase all return the phase to 0.
 */
#include "processor/stages/Tremolo.h"

#include "processor/stages/StageMath.h"

void Tremolo::prepare(const juce::dsp::ProcessSpec&)
{
    tremoloPhase = 0.0f;
}

void Tremolo::reset() noexcept
{
    tremoloPhase = 0.0f;
}

void Tremolo::restartPhase() noexcept
{
    tremoloPhase = 0.0f;
}

float Tremolo::rateHz(const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(tremoloSync))
        return p.value(tremoloRate);

    // An out-of-range division is clamped to 1/4 or 1/16. For example, 120 BPM at 1/8T gives 2 x 3
    // = 6 Hz.
    const auto division = juce::jlimit(0, (int) cyclesPerBeat.size() - 1, p.choice(tremoloDivision));
    return (float) (context.tempoBpm / 60.0) * cyclesPerBeat[(size_t) division];
}

float Tremolo::lfoValue(int shape, float phase) noexcept
{
    const auto s = std::sin(phase);
    switch (shape)
    {
    case 1:
        return s > 0.0f ? 1.0f : 0.0f;
    case 2:
        // asin of the sine unfolds it into a straight ramp between -pi/2 and pi/2, so dividing by
        // pi/2 gives a triangle from -1 to 1.
        return 0.5f + 0.5f * std::asin(s) / juce::MathConstants<float>::halfPi;
    default:
        return 0.5f + 0.5f * s;
    }
}

void Tremolo::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(tremoloEnable))
        return;

    const auto sr = context.sampleRate;
    const auto rate = rateHz(context);
    const auto depth = p.value(tremoloDepth);
    const auto shape = p.choice(tremoloShape);

    for (int i = 0; i < context.numSamples; ++i)
    {
        tremoloPhase = StageMath::advancePhase(tremoloPhase, rate, sr);
        // At depth 0.5, an LFO value of 0 gives gain 0.5 and a value of 1 gives gain 1, so the
        // tremolo only ever cuts the level.
        const auto gain = 1.0f - (1.0f - lfoValue(shape, tremoloPhase)) * depth;
        for (int ch = 0; ch < context.numOutputs; ++ch)
            buffer.getWritePointer(ch)[i] *= gain;
    }
}
