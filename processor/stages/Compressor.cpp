/*
 * Compresses the input channels with one peak envelope, smoothed by attack or release
 * coefficients, applying the static curve's gain and make-up to the wet share.
 */
#include "processor/stages/Compressor.h"

#include "processor/stages/StageMath.h"

void Compressor::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void Compressor::reset() noexcept
{
    compEnvelope = 0.0f;
}

float Compressor::staticGain(float envelope, float thresholdDb, float ratio) noexcept
{
    return envelope > StageMath::decibelsToGain(thresholdDb) ? reducedGain(envelope, thresholdDb, ratio) : 1.0f;
}

float Compressor::reducedGain(float envelope, float thresholdDb, float ratio) noexcept
{
    // Also returns 1 for a NaN envelope, since any comparison with NaN is false.
    if (!(envelope > 1e-10f))
        return 1.0f;
    const auto level = StageMath::gainToDecibels(envelope);
    // With a threshold of -20 dB, ratio 4 and a level of -8 dB, the 12 dB excess gives 0.75 x 12 =
    // 9 dB of reduction, a gain of about 0.355.
    return StageMath::decibelsToGain(-((1.0f - 1.0f / ratio) * (level - thresholdDb)));
}

void Compressor::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(compEnable))
        return;

    const auto thresholdDb = p.value(compThreshDb);
    const auto threshold = StageMath::decibelsToGain(thresholdDb);
    const auto ratio = p.value(compRatio);
    const auto attack = StageMath::timeConstantCoefficient(p.value(compAttackMs), context.sampleRate);
    const auto release = StageMath::timeConstantCoefficient(p.value(compReleaseMs), context.sampleRate);
    const auto makeup = StageMath::decibelsToGain(p.value(compMakeupDb));
    const auto mix = p.value(compMix);

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < context.numSamples; ++i)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < context.numInputs; ++ch)
            peak = std::max(peak, std::abs(channels[ch][i]));

        // The envelope blends its old value, weighted by k, with the new peak, so a larger k keeps
        // more of the old envelope.
        const auto k = peak > compEnvelope ? attack : release;
        compEnvelope = k * compEnvelope + (1.0f - k) * peak;

        const auto gain = compEnvelope > threshold ? reducedGain(compEnvelope, thresholdDb, ratio) : 1.0f;
        for (int ch = 0; ch < context.numInputs; ++ch)
        {
            const auto x = channels[ch][i];
            // The dry share (1 - mix) skips both the gain reduction and the make-up.
            channels[ch][i] = (1.0f - mix) * x + mix * (x * gain * makeup);
        }
    }
}
