#include "processor/stages/Limiter.h"

#include "processor/stages/StageMath.h"

#include <cmath>

void Limiter::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void Limiter::reset() noexcept
{
    limiterGain = 1.0f;
}

void Limiter::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;

    if (!context.params.on(limiterEnabled))
    {
        clipFlag.store(false);
        return;
    }

    const auto threshold = StageMath::decibelsToGain(context.params.value(limiterThreshDb));
    const auto release = std::exp(-1.0f / (context.sampleRate * 0.08f));
    const auto channels = context.numOutputs;
    auto* const* data = buffer.getArrayOfWritePointers();

    for (int i = 0; i < context.numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            peak = std::max(peak, std::abs(data[ch][i]));

        const auto target = peak > threshold ? threshold / peak : 1.0f;
        auto gain = limiterGain;
        // Instant attack. A gain already at or under its target releases, even past a target
        // below 1, for that one sample; the next louder sample pulls it down again.
        if (gain > target)
            gain = target;
        else
            gain = gain + (1.0f - gain) * (1.0f - release);
        limiterGain = std::min(1.0f, gain);

        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] *= limiterGain;
    }

    clipFlag.store(limiterGain < 0.998f);
}
