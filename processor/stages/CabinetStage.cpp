#include "processor/stages/CabinetStage.h"

void CabinetStage::prepare(const juce::dsp::ProcessSpec&)
{
    StageMath::makePassThrough(irLowCutFilters);
    StageMath::makePassThrough(irHighCutFilters);
    irFilterKeys = {-1.0f, -1.0f};
}

void CabinetStage::reset() noexcept
{
    for (auto* filters : {&irLowCutFilters, &irHighCutFilters})
        for (auto& filter : *filters)
            filter.reset();
}

void CabinetStage::updateCutFilters(const ChainContext& context, bool rateChanged) noexcept
{
    using namespace ParameterIds;
    using StageMath::Coefficients;
    const auto lowCut = context.params.value(irLowCutHz);
    const auto highCut = context.params.value(irHighCutHz);
    const auto sr = context.sampleRate;

    if (rateChanged || StageMath::keyChanged(irFilterKeys[0], lowCut) ||
        StageMath::keyChanged(irFilterKeys[1], highCut))
    {
        StageMath::assign(irLowCutFilters, Coefficients::makeHighPass((double) sr, lowCut));
        StageMath::assign(irHighCutFilters, Coefficients::makeLowPass((double) sr, juce::jmin(highCut, 0.49f * sr)));
        irFilterKeys = {lowCut, highCut};
    }
}

void CabinetStage::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
