#include "processor/stages/Phaser.h"

#include "processor/stages/StageMath.h"

void Phaser::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void Phaser::reset() noexcept
{
    phaserPhase = 0.0f;
    for (auto& states : phaserStates)
        states.fill(0.0f);
    phaserLastOutput.fill(0.0f);
}

void Phaser::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    if (!p.on(phaserEnable))
        return;

    const auto sr = context.sampleRate;
    const auto rate = p.value(phaserRate);
    const auto depth = p.value(phaserDepth);
    const auto feedback = p.value(phaserFeedback);
    const auto mix = p.value(phaserMix);
    const auto channels = juce::jmin(2, context.numOutputs);

    for (int i = 0; i < context.numSamples; ++i)
    {
        phaserPhase = StageMath::advancePhase(phaserPhase, rate, sr);
        const auto fc = 200.0f + 3800.0f * depth * (0.5f + 0.5f * std::sin(phaserPhase));
        const auto t = std::tan(juce::MathConstants<float>::pi * fc / sr);
        const auto a = (t - 1.0f) / (t + 1.0f);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& x = buffer.getWritePointer(ch)[i];
            auto& last = phaserLastOutput[(size_t) ch];
            // The loop takes the all-pass output, whose gain is 1, not the last section's state:
            // the state's gain reaches 1 + |a| (nearly 2 with a low corner), so feeding it back
            // above a feedback of about 0.5 would let the loop grow without bound.
            auto in = x + feedback * last;
            for (auto& s : phaserStates[(size_t) ch])
            {
                const auto y = a * in + s;
                s = in - a * y;
                in = y;
            }
            last = in;
            x = (1.0f - mix) * x + mix * in;
        }
    }
}
