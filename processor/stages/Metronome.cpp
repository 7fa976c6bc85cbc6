/*
 * Adds a metronome click to the sub-block. A double-precision beat phase advances by tempo over
 * rate each sample, and each wrap starts a new click whose pitch depends on its place in the bar.
 * The click is a sine under a linear decay lasting sr x 0.015 samples. prepare and reset both lead
 * to restart, which also silences the click.
 */
#include "processor/stages/Metronome.h"

#include "processor/stages/StageMath.h"

#include <cmath>

int Metronome::beatsPerBar(int timeSignatureIndex) noexcept
{
    static constexpr int beats[]{4, 3, 6, 5, 7};
    // Indices outside 0 .. 4 clamp to the ends of the table, so index 9 gives 7 beats.
    return beats[juce::jlimit(0, 4, timeSignatureIndex)];
}

void Metronome::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void Metronome::reset() noexcept
{
    restart();
}

void Metronome::restart() noexcept
{
    metroPhase = 0.0;
    metroBeatIndex = 0;
    metroClickBeat = 0;
    silenceClick();
}

void Metronome::silenceClick() noexcept
{
    metroClickActive = false;
    metroClickAge = 0.0f;
    metroClickPhase = 0.0f;
}

void Metronome::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;

    // Returning here leaves the phase and any click as they were, so both resume from the same
    // point.
    if (!p.on(metroEnable) || (p.on(metroSync) && !context.hostPlaying))
        return;

    const auto sr = context.sampleRate;
    const auto bpb = beatsPerBar(p.choice(metroTimeSig));
    const auto bpm = p.on(metroSync) ? context.tempoBpm : (double) p.value(metroBpm);
    // Beats per sample: at 120 BPM and 48 kHz this is 2 / 48000, a beat every 24000 samples.
    const auto increment = bpm / 60.0 / (double) sr;
    const auto decay = sr * 0.015f;
    const auto level = StageMath::decibelsToGain(p.value(metroLevel));

    auto* left = buffer.getWritePointer(0);
    auto* right = context.numOutputs >= 2 ? buffer.getWritePointer(1) : nullptr;

    for (int i = 0; i < context.numSamples; ++i)
    {
        metroPhase += increment;
        // The allowance absorbs the sum's rounding, so a whole number of samples per beat
        // reaches the beat exactly on its sample.
        if (metroPhase >= 1.0 - 1e-9)
        {
            metroPhase -= 1.0;
            metroClickActive = true;
            metroClickAge = 0.0f;
            metroClickPhase = 0.0f;
            // The beat is taken before the counter advances, so after a restart the first click is
            // beat 0.
            metroClickBeat = metroBeatIndex;
            metroBeatIndex = (metroBeatIndex + 1) % bpb;
        }

        if (!metroClickActive)
            continue;

        const auto frequency = metroClickBeat == 0 ? 1500.0f : 1000.0f;
        // Falls linearly from 1 to 0 over decay samples, 720 of them at 48 kHz.
        const auto envelope = 1.0f - metroClickAge / decay;
        if (envelope <= 0.0f)
        {
            metroClickActive = false;
            continue;
        }

        const auto v = envelope * std::sin(metroClickPhase) * level;
        metroClickPhase += frequency * StageMath::twoPi / sr;
        left[i] += v;
        if (right != nullptr)
            right[i] += v;
        metroClickAge += 1.0f;
    }
}
