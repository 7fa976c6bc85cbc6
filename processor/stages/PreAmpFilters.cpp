/*
 * Keeps a pair of high-pass filters for the input channels; updateCoefficients recomputes them
 * only when a key changed, and process runs each input channel through one of the pair.
 */
#include "processor/stages/PreAmpFilters.h"

void PreAmpFilters::prepare(const juce::dsp::ProcessSpec&)
{
    StageMath::makePassThrough(preAmpHighPassFilters);
    preAmpKeys = {};
}

void PreAmpFilters::reset() noexcept
{
    for (auto& filter : preAmpHighPassFilters)
        filter.reset();
}

void PreAmpFilters::updateCoefficients(const ChainContext& context, bool rateChanged) noexcept
{
    using namespace ParameterIds;
    const bool metal = context.params.on(metalMode);
    const auto tightHz = context.params.value(tightLowCutHz);

    // Outside metal mode a change of the tight cut still recomputes, though the result stays the
    // 30 Hz filter.
    if (rateChanged || metal != preAmpKeys.metal || StageMath::keyChanged(preAmpKeys.tightLowCutHz, tightHz))
    {
        StageMath::assign(preAmpHighPassFilters,
                          StageMath::Coefficients::makeHighPass((double) context.sampleRate, metal ? tightHz : 30.0f));
        // Keys are stored only here, so the next call compares against the values last applied.
        preAmpKeys = {metal, tightHz};
    }
}

void PreAmpFilters::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    for (int ch = 0; ch < context.numInputs; ++ch)
    {
        auto& filter = preAmpHighPassFilters[ch == 0 ? 0 : 1];
        auto* samples = buffer.getWritePointer(ch);
        for (int i = 0; i < context.numSamples; ++i)
            samples[i] = filter.processSample(samples[i]);
    }
}
