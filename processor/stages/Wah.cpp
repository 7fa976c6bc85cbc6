/*
 * A band-pass whose centre follows either wahCenterHz or an LFO sweep. updateCoefficients designs
 * both filters from the current phase, process runs them, and advanceLfo moves the phase on by a
 * whole sub-block. The sweep is therefore stepped once per sub-block rather than per sample.
 */
#include "processor/stages/Wah.h"

void Wah::prepare(const juce::dsp::ProcessSpec&)
{
    StageMath::makePassThrough(wahFilters);
    wahLfoPhase = 0.0f;
}

void Wah::reset() noexcept
{
    for (auto& filter : wahFilters)
        filter.reset();
    wahLfoPhase = 0.0f;
}

void Wah::updateCoefficients(const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    const auto depth = p.value(wahDepth);
    const auto s = 0.5f + 0.5f * std::sin(wahLfoPhase);
    // In auto mode, depth 0.5 at the top of the sweep (s = 1) gives 350 + 0.5 x 1700 = 1200 Hz.
    // The bottom of the sweep (s = 0) always gives 350 Hz.
    const auto centre = p.on(wahAuto)
                            ? juce::jlimit(250.0f, 2200.0f, 350.0f + juce::jlimit(0.0f, 1.0f, depth) * 1700.0f * s)
                            : p.value(wahCenterHz);
    // Q grows with depth, from 0.8 at depth 0 to 4.4 at depth 1, and is held within 0.4 .. 6.
    const auto q = juce::jlimit(0.4f, 6.0f, 0.8f + 3.6f * depth);
    StageMath::assign(wahFilters, StageMath::Coefficients::makeBandPass((double) context.sampleRate, centre, q));
}

void Wah::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (!context.params.on(ParameterIds::wahEnable))
        return;

    for (int ch = 0; ch < context.numInputs; ++ch)
    {
        // Only two filters exist, so every channel after the first shares the second filter's
        // state.
        auto& filter = wahFilters[ch == 0 ? 0 : 1];
        auto* samples = buffer.getWritePointer(ch);
        for (int i = 0; i < context.numSamples; ++i)
            samples[i] = filter.processSample(samples[i]);
    }
}

float Wah::lfoRateHz(float depth) noexcept
{
    return 0.3f + 2.5f * depth;
}

void Wah::advanceLfo(const ChainContext& context) noexcept
{
    // One step per sub-block, so the sweep's speed does not depend on how the host cuts blocks.
    wahLfoPhase += lfoRateHz(context.params.value(ParameterIds::wahDepth)) * StageMath::twoPi *
                   (float) context.numSamples / context.sampleRate;
    // fmod, rather than one subtraction, also wraps a step larger than 2 pi, which can happen when
    // a sub-block is long.
    if (wahLfoPhase > StageMath::twoPi)
        wahLfoPhase = std::fmod(wahLfoPhase, StageMath::twoPi);
}
