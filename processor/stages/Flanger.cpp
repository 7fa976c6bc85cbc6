/*
 * Flanges channels 0 and 1 through one mono delay line each. A single LFO phase drives both lines,
 * so both sides get the same delay. process advances the phase once per sample, and delayInSamples
 * turns its sine into a delay in samples.
 */
#include "processor/stages/Flanger.h"

#include "processor/stages/StageMath.h"

void Flanger::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Each side has a line of its own, so each line needs only one channel.
    const juce::dsp::ProcessSpec mono{spec.sampleRate, spec.maximumBlockSize, 1};
    // Setting the size before prepare allocates each line once, at capacity samples.
    for (auto* line : {&flangerDelayLineLeft, &flangerDelayLineRight})
    {
        line->setMaximumDelayInSamples(capacity);
        line->prepare(mono);
    }
    flangerPhase = 0.0f;
    flangerLastOutput.fill(0.0f);
}

void Flanger::reset() noexcept
{
    flangerDelayLineLeft.reset();
    flangerDelayLineRight.reset();
    flangerPhase = 0.0f;
    flangerLastOutput.fill(0.0f);
}

float Flanger::delayInSamples(float lfo, float depth, float sampleRate) noexcept
{
    // At 48 kHz with depth 1, lfo -1 gives 1 ms = 48 samples and lfo 1 gives 6 ms = 288 samples,
    // both within capacity 2048.
    return juce::jmax(1.0f, (1.0f + 5.0f * depth * (0.5f + 0.5f * lfo)) * 0.001f * sampleRate);
}

void Flanger::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(flangerEnable))
        return;

    const auto sr = context.sampleRate;
    const auto rate = p.value(flangerRate);
    const auto depth = p.value(flangerDepth);
    const auto feedback = p.value(flangerFeedback);
    const auto mix = p.value(flangerMix);
    const auto channels = juce::jmin(2, context.numOutputs);
    std::array<Line*, 2> lines{&flangerDelayLineLeft, &flangerDelayLineRight};

    for (int i = 0; i < context.numSamples; ++i)
    {
        flangerPhase = StageMath::advancePhase(flangerPhase, rate, sr);
        const auto d = delayInSamples(std::sin(flangerPhase), depth, sr);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& x = buffer.getWritePointer(ch)[i];
            auto& last = flangerLastOutput[(size_t) ch];
            auto& line = *lines[(size_t) ch];
            // The value fed back is last, the delayed output of the previous sample, held per
            // channel in flangerLastOutput.
            line.pushSample(0, x + feedback * last);
            last = line.popSample(0, d);
            x = (1.0f - mix) * x + mix * last;
        }
    }
}
