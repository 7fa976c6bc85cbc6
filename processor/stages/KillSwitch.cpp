/*
 * Gates the output channels with a tempo-synced square wave. Its phase persists across sub-blocks
 * and advances only while the stage is enabled and the host is playing.
 */
#include "processor/stages/KillSwitch.h"

#include "processor/stages/StageMath.h"

#include <cmath>

void KillSwitch::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void KillSwitch::reset() noexcept
{
    killPhase = 0.0f;
}

void KillSwitch::restartPhase() noexcept
{
    killPhase = 0.0f;
}

void KillSwitch::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;

    if (!p.on(killEnable) || !context.hostPlaying)
        return;

    // killRate picks a power of two: choice 2 gives 4 cycles per beat. At 120 bpm and 48 kHz the
    // increment is then 2 x 4 x 2π / 48000 per sample.
    const auto cyclesPerBeat = (float) (1 << juce::jlimit(0, 3, p.choice(killRate)));
    const auto increment = (float) (context.tempoBpm / 60.0) * cyclesPerBeat * StageMath::twoPi / context.sampleRate;
    const auto depth = juce::jlimit(0.0f, 1.0f, p.value(killDepth));

    for (int i = 0; i < context.numSamples; ++i)
    {
        killPhase += increment;
        if (killPhase > StageMath::twoPi)
            killPhase -= StageMath::twoPi;

        // sin is positive for phases between 0 and π, the first half-cycle, where the gain is 1.
        const auto gain = (1.0f - depth) + depth * (std::sin(killPhase) > 0.0f ? 1.0f : 0.0f);
        for (int ch = 0; ch < context.numOutputs; ++ch)
            buffer.getWritePointer(ch)[i] *= gain;
    }
}
