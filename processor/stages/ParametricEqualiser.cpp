/*
 * Keeps six biquads, one per band and channel, and runs channel 0 and channel 1 each through three
 * peak bands in series. updateCoefficients compares the nine frequency, gain and Q values with the
 * keys of the last update and recomputes all three bands only when one differs or the rate
 * changed; process only runs the filters. Both channels of a band get the same coefficients.
 */
#include "processor/stages/ParametricEqualiser.h"

namespace
{
// The header's unset markers, restored by prepare.
constexpr std::array<float, 9> unsetKeys{-1.0f, -999.0f, -1.0f, -1.0f, -999.0f, -1.0f, -1.0f, -999.0f, -1.0f};
}

void ParametricEqualiser::prepare(const juce::dsp::ProcessSpec&)
{
    for (auto& filter : peqFilters)
    {
        *filter.coefficients = std::array<float, 6>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        filter.reset();
    }
    peqKeys = unsetKeys;
}

void ParametricEqualiser::reset() noexcept
{
    for (auto& filter : peqFilters)
        filter.reset();
}

void ParametricEqualiser::updateCoefficients(const ChainContext& context, bool rateChanged) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    const auto sr = context.sampleRate;
    const std::array<float, 9> peq{p.value(peqBand1Freq), p.value(peqBand1GainDb), p.value(peqBand1Q),
                                   p.value(peqBand2Freq), p.value(peqBand2GainDb), p.value(peqBand2Q),
                                   p.value(peqBand3Freq), p.value(peqBand3GainDb), p.value(peqBand3Q)};
    bool changed = rateChanged;
    for (size_t i = 0; i < peq.size(); ++i)
        changed = changed || StageMath::keyChanged(peqKeys[i], peq[i]);

    if (!changed)
        return;

    for (size_t band = 0; band < 3; ++band)
    {
        const auto values =
            StageMath::Coefficients::makePeakFilter((double) sr, juce::jmin(peq[band * 3], 0.49f * sr),
                                                    peq[band * 3 + 2], StageMath::decibelsToGain(peq[band * 3 + 1]));
        *peqFilters[band * 2].coefficients = values;
        *peqFilters[band * 2 + 1].coefficients = values;
    }
    // Stored only after a recompute, so the next call compares against the values the filters
    // hold.
    peqKeys = peq;
}

void ParametricEqualiser::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (!context.params.on(ParameterIds::peqEnable))
        return;

    const auto channels = juce::jmin(2, context.numOutputs);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer(ch);
        auto& band1 = peqFilters[(size_t) ch];
        auto& band2 = peqFilters[(size_t) (2 + ch)];
        auto& band3 = peqFilters[(size_t) (4 + ch)];

        for (int i = 0; i < context.numSamples; ++i)
            x[i] = band3.processSample(band2.processSample(band1.processSample(x[i])));
    }
}
