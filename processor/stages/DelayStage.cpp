#include "processor/stages/DelayStage.h"

#include "processor/stages/StageMath.h"

void DelayStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Sized before prepare, so the line's storage is allocated once, at its final length.
    delayLine.setMaximumDelayInSamples((int) (spec.sampleRate * 4.1));
    delayLine.prepare(spec);
}

void DelayStage::reset() noexcept
{
    delayLine.reset();
}

void DelayStage::restartModulation() noexcept
{
    delayModPhase = 0.0f;
}

double DelayStage::timeMs(const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(delaySync))
        return (double) p.value(delayTimeMs);

    const auto division = juce::jlimit(0, (int) beatFractions.size() - 1, p.choice(delayDivision));
    return 60000.0 / context.tempoBpm * beatFractions[(size_t) division];
}

void DelayStage::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    const auto sr = context.sampleRate;
    // In double: the float product of milliseconds and rate is off by up to a few thousandths of
    // a sample at high rates, which would smear a whole-sample echo over two samples.
    const auto base = (float) (timeMs(context) * sr * 0.001);
    const auto depth = (float) (p.value(delayModDepth) * 0.001 * sr);
    const auto rate = p.value(delayModRate);
    const auto feedback = p.value(delayFeedback);
    const auto mix = p.value(delayMix);
    const auto maximum = (float) delayLine.getMaximumDelayInSamples();
    const auto channels = juce::jmin(context.numOutputs, buffer.getNumChannels());

    for (int i = 0; i < context.numSamples; ++i)
    {
        delayModPhase = StageMath::advancePhase(delayModPhase, rate, sr);

        // Written so that a NaN time also lands on one sample rather than reaching the line.
        auto d = depth * std::sin(delayModPhase) + base;
        d = d >= 1.0f ? juce::jmin(d, maximum) : 1.0f;
        delayLine.setDelay(d);

        // Read before write, both positions moving together: the wet sample is the one written
        // d samples earlier.
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& x = buffer.getWritePointer(ch)[i];
            const auto wet = delayLine.popSample(ch);
            delayLine.pushSample(ch, x + feedback * wet);
            x = (1.0f - mix) * x + mix * wet;
        }
    }
}
