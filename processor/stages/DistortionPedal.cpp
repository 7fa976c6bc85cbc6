/*
 * Runs the distortion pedal on each output channel, then one gate shared by all of them.
 * settingsFor turns the snapshot into a Settings value once per sub-block, and shape applies it
 * sample by sample using that channel's own low-cut and tone states. gate then scales every output
 * channel by one common gain. The filter states and the gate envelope persist across sub-blocks
 * until prepare or reset clears them.
 */
#include "processor/stages/DistortionPedal.h"

#include "processor/stages/StageMath.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
}

DistortionPedal::Settings DistortionPedal::settingsFor(const ParameterSnapshot& params, float sampleRate) noexcept
{
    using namespace ParameterIds;
    Settings s;
    s.gain = StageMath::decibelsToGain(params.value(distGainDb));
    s.outGain = StageMath::decibelsToGain(params.value(distOutputDb));
    s.presence = StageMath::decibelsToGain(params.value(distPresenceDb));
    s.drive = juce::jlimit(0.0f, 1.0f, params.value(distDrive));
    s.tone = juce::jlimit(0.0f, 1.0f, params.value(distTone));
    s.mix = juce::jlimit(0.0f, 1.0f, params.value(distMix));
    s.mode = juce::jlimit(0, 3, params.choice(distMode));
    const auto& v = voicings[(size_t) s.mode];

    // The shaper's drive factor grows with the square of drive: drive 0.5 gives 0.35 + 1.85 x 0.25
    // = 0.8125, and drive 1 gives 2.2.
    s.d = 0.35f + 1.85f * s.drive * s.drive;
    s.bias = juce::jlimit(0.1f, 0.95f, (0.25f + 0.7f * s.drive) * v.hardShare);
    // Folding starts only above drive 0.5. Tight at drive 1 gives 1.05 x 1.0 = 1.05, limited to 1;
    // at drive 0.75 it gives 0.525.
    s.fold = juce::jlimit(0.0f, 1.0f, std::max(0.0f, (s.drive - 0.5f) * 2.1f) * v.foldScale);

    // The voicing's range is scaled by distHiCutHz relative to 6500 Hz. Tight with tone 0.5 and
    // 6500 Hz gives 900 + 0.5 x 6300 = 4050 Hz.
    s.toneHz = juce::jlimit(
        2000.0f, 14000.0f, (v.toneLowHz + s.tone * (v.toneHighHz - v.toneLowHz)) * params.value(distHiCutHz) / 6500.0f);
    s.cTone = 1.0f - std::exp(-2.0f * pi * s.toneHz / sampleRate);
    s.lowCutHz =
        juce::jlimit(40.0f, 500.0f,
                     (v.lowCutLowHz + s.tone * (v.lowCutHighHz - v.lowCutLowHz)) * params.value(distTightHz) / 140.0f);
    s.cLow = std::exp(-2.0f * pi * s.lowCutHz / sampleRate);
    return s;
}

void DistortionPedal::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void DistortionPedal::reset() noexcept
{
    distLowCutState = {};
    distToneState = {};
    distGateEnvelope = 0.0f;
    distGateGain = 1.0f;
    distGateOpen = true;
}

void DistortionPedal::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    if (!context.params.on(distEnable))
        return;

    const auto settings = settingsFor(context.params, context.sampleRate);
    auto* const* channels = buffer.getArrayOfWritePointers();
    // Channel ch uses filter state ch mod 2, so channels 2 and 3 share states with channels 0 and
    // 1.
    for (int ch = 0; ch < context.numOutputs; ++ch)
        shape(channels[ch], context.numSamples, ch % 2, settings);

    gate(channels, context.numOutputs, context.numSamples, StageMath::decibelsToGain(context.params.value(distGateDb)),
         context.sampleRate);
}

void DistortionPedal::shape(float* samples, int numSamples, int stateIndex, const Settings& s) noexcept
{
    const auto& v = voicings[(size_t) s.mode];
    auto& lowState = distLowCutState[(size_t) stateIndex];
    auto& toneState = distToneState[(size_t) stateIndex];
    const bool asymmetric = s.mode >= 2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        auto p = x * s.gain * v.inputScale * (1.0f + 4.6f * s.d);

        lowState = (1.0f - s.cLow) * p + s.cLow * lowState;
        // Subtracting 92 % of the low-passed signal removes most of the content below lowCutHz
        // before clipping.
        p = p - 0.92f * lowState;

        // Voicings 2 and 3 add a 0.12 offset before a single tanh, which makes the curve
        // asymmetric; voicings 0 and 1 use two nested tanh stages.
        auto t = asymmetric ? std::tanh((p + 0.12f) * (2.0f + 7.0f * s.d))
                            : std::tanh((1.5f + 8.5f * s.d) * std::tanh((2.0f + 8.0f * s.d) * p));
        const auto hard = juce::jlimit(-1.0f, 1.0f, (1.6f + 6.0f * s.d) * p);
        const auto folded = s.fold > 0.0f ? std::sin(t * (1.0f + 2.8f * s.fold) * pi) : t;
        auto y = ((1.0f - s.bias) * t + s.bias * hard) * (1.0f - 0.35f * s.fold) + 0.35f * s.fold * folded;

        switch (s.mode)
        {
        case 1:
            y = std::tanh(y * (1.25f + 1.7f * s.drive));
            break;
        case 2:
            y = juce::jlimit(-1.0f, 1.0f, y * (1.35f + 2.0f * s.drive));
            break;
        case 3:
            y = std::tanh((y + 0.22f * std::sin(2.0f * pi * y)) * (1.8f + 2.7f * s.drive));
            break;
        default:
            break;
        }

        toneState = toneState + (y - toneState) * s.cTone;
        const auto high = y - toneState;
        // The part above toneHz is added back scaled by tone and presence: tone 0 keeps 0.2 of it
        // and tone 1 keeps 1.35.
        const auto z = std::tanh((1.0f + 0.5f * s.drive) * (toneState + (1.15f * s.tone + 0.2f) * high * s.presence));

        samples[i] = z * s.outGain * s.mix + x * (1.0f - s.mix);
    }
}

void DistortionPedal::gate(float* const* channels, int numChannels, int numSamples, float openLevel,
                           float sampleRate) noexcept
{
    const auto closeLevel = 0.63f * openLevel;
    const auto attack = std::exp(-1.0f / std::max(1.0f, sampleRate * 0.0012f));
    const auto release = std::exp(-1.0f / std::max(1.0f, sampleRate * 0.02f));

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max(peak, std::abs(channels[ch][i]));

        const auto k = peak > distGateEnvelope ? attack : release;
        distGateEnvelope = k * distGateEnvelope + (1.0f - k) * peak;

        // The gate closes only when the envelope falls under 0.63 of the open level, and it opens
        // only when the envelope rises above the open level. A level between the two leaves the
        // state as it is.
        if (distGateOpen && closeLevel > distGateEnvelope)
            distGateOpen = false;
        else if (!distGateOpen && distGateEnvelope > openLevel)
            distGateOpen = true;

        // The gain moves 12 % of the way towards 1 or 0.1 on each sample, so each switch is
        // smoothed over a few dozen samples.
        distGateGain = distGateGain + ((distGateOpen ? 1.0f : 0.1f) - distGateGain) * 0.12f;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= distGateGain;
    }
}
