/*
 * Gates the input channels sample by sample. A one-pole envelope follows the loudest input
 * channel, two levels decide open or closed, and a smoothed gain moves towards 1 or the floor
 * before the boost multiplies in.
 */
#include "processor/stages/NoiseGate.h"

#include "processor/stages/StageMath.h"

void NoiseGate::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void NoiseGate::reset() noexcept
{
    gateEnvelope = 0.0f;
    gateGain = 1.0f;
    gateOpen = true;
}

void NoiseGate::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    const auto threshold = p.value(gateThreshold);
    const auto openLevel = StageMath::decibelsToGain(threshold);
    const auto closeLevel = StageMath::decibelsToGain(threshold - p.value(gateHysteresisDb));
    const auto floor = StageMath::decibelsToGain(p.value(gateRangeDb));
    const auto boost = StageMath::decibelsToGain(p.value(boostDb));
    const auto attack = StageMath::timeConstantCoefficient(p.value(gateAttackMs), context.sampleRate);
    const auto release = StageMath::timeConstantCoefficient(p.value(gateReleaseMs), context.sampleRate);

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < context.numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < context.numInputs; ++ch)
            peak = std::max(peak, std::abs(channels[ch][i]));

        // Rising peaks use the attack coefficient and falling ones the release, so onsets are
        // followed at the attack speed.
        const auto k = peak > gateEnvelope ? attack : release;
        gateEnvelope = k * gateEnvelope + (1.0f - k) * peak;

        // Two levels give hysteresis: with a -60 dB threshold and 6 dB hysteresis the gate closes
        // below about 0.0005 and opens only above 0.001, and levels between keep the current
        // state.
        if (gateOpen && closeLevel > gateEnvelope)
            gateOpen = false;
        else if (!gateOpen && gateEnvelope > openLevel)
            gateOpen = true;

        const auto target = gateOpen ? 1.0f : floor;
        gateGain = release * gateGain + (1.0f - release) * target;

        for (int ch = 0; ch < context.numInputs; ++ch)
            channels[ch][i] = channels[ch][i] * gateGain * boost;
    }
}
