/*
 * Builds and applies a fixed tanh shaper. forAmp takes gain and output level from a table indexed
 * by amplifier type and adjusts them for metal mode. process maps one sample, and the block
 * operator runs process over every sample of every channel in place.
 */
#include "processor/stages/SaturationStage.h"

#include <cmath>

SaturationStage SaturationStage::forAmp(float drive, int ampType, bool metal) noexcept
{
    static constexpr float gains[]{0.72f, 1.0f, 1.38f};
    static constexpr float outputs[]{1.05f, 1.0f, 0.92f};
    // Clamping keeps any ampType inside the three-entry tables, so 7 reads Lead and -1 reads
    // Clean.
    const auto type = juce::jlimit(0, 2, ampType);

    SaturationStage stage{drive, gains[type], outputs[type], metal};

    if (metal)
    {
        stage.gain *= 1.16f;
        stage.output *= 0.96f;
    }

    return stage;
}

float SaturationStage::process(float x) const noexcept
{
    const auto a = x * drive;
    auto y = std::tanh(a * gain) * output;

    if (metal)
        y = 0.62f * y + 0.38f * juce::jlimit(-0.95f, 0.95f, 0.88f * a);

    return y;
}

void SaturationStage::operator()(juce::dsp::AudioBlock<float> block) const noexcept
{
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer(ch);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = process(samples[i]);
    }
}
