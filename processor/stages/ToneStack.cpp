/*
 * Runs four filters in series on each of up to two channels. updateCoefficients rebuilds all four
 * designs only when a band's dB gain or the sample rate differs from the stored keys. process
 * filters with whatever coefficients were last assigned.
 */
#include "processor/stages/ToneStack.h"

namespace
{
constexpr float toneStackQ = 0.707f;
}

void ToneStack::prepare(const juce::dsp::ProcessSpec&)
{
    for (auto* filters : {&bassFilters, &midFilters, &trebleFilters, &presenceFilters})
        StageMath::makePassThrough(*filters);
    // makePassThrough has just replaced the coefficients, so the keys are reset to force the next
    // update to rebuild all four bands.
    toneStackKeys = {-999.0f, -999.0f, -999.0f, -999.0f};
}

void ToneStack::reset() noexcept
{
    for (auto* filters : {&bassFilters, &midFilters, &trebleFilters, &presenceFilters})
        for (auto& filter : *filters)
            filter.reset();
}

void ToneStack::updateCoefficients(const ChainContext& context, bool rateChanged) noexcept
{
    using namespace ParameterIds;
    using StageMath::Coefficients;
    using StageMath::decibelsToGain;
    const auto& p = context.params;
    const double rate = context.sampleRate;

    const std::array<float, 4> tone{p.value(ampBassDb), p.value(ampMidDb), p.value(ampTrebleDb),
                                    p.value(ampPresenceDb)};
    // A rate change forces a rebuild even with unchanged gains, because every design depends on
    // the rate. The || stops checking keys once any one differs.
    bool changed = rateChanged;
    for (size_t i = 0; i < tone.size(); ++i)
        changed = changed || StageMath::keyChanged(toneStackKeys[i], tone[i]);

    if (!changed)
        return;

    // decibelsToGain gives the linear shelf or peak gain; for example +6 dB gives about 1.995.
    StageMath::assign(bassFilters, Coefficients::makeLowShelf(rate, 120.0f, toneStackQ, decibelsToGain(tone[0])));
    StageMath::assign(midFilters, Coefficients::makePeakFilter(rate, 750.0f, 0.8f, decibelsToGain(tone[1])));
    StageMath::assign(trebleFilters, Coefficients::makeHighShelf(rate, 3200.0f, toneStackQ, decibelsToGain(tone[2])));
    StageMath::assign(presenceFilters, Coefficients::makeHighShelf(rate, 6000.0f, toneStackQ, decibelsToGain(tone[3])));
    // The keys are stored only after all four bands are assigned, so they always describe the
    // coefficients in use.
    toneStackKeys = tone;
}

void ToneStack::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    // Each band holds only two filters, so any output channel beyond the second is left
    // unfiltered.
    for (int ch = 0; ch < juce::jmin(context.numOutputs, 2); ++ch)
    {
        auto* x = buffer.getWritePointer(ch);
        auto& bass = bassFilters[(size_t) ch];
        auto& mid = midFilters[(size_t) ch];
        auto& treble = trebleFilters[(size_t) ch];
        auto& presence = presenceFilters[(size_t) ch];

        for (int i = 0; i < context.numSamples; ++i)
            x[i] = presence.processSample(treble.processSample(mid.processSample(bass.processSample(x[i]))));
    }
}
