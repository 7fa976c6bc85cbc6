/*
 * Shifts pitch with a delay line: every sample goes into a per-channel ring, and two taps whose
 * delays sweep half a cycle apart read it back and are crossfaded. The sweep phase moves by (1 -
 * ratio) / 2048 per sample, so the taps read faster or slower than the writer.
 */
#include "processor/stages/PitchShifter.h"

#include <cmath>

namespace
{
constexpr double sweepSamples = 2048.0;
constexpr double minimumDelay = 32.0;
} // namespace

void PitchShifter::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void PitchShifter::reset() noexcept
{
    for (auto& ring : pitchRing)
        ring.fill(0.0f);
    pitchWritePos = 0;
    pitchPhase = 0.0;
}

float PitchShifter::readPitchShiftTap(int channel, double delay) const noexcept
{
    // Wraps back into the ring: with write position 10 and delay 32.25, a = 4073.75 and the result
    // is 0.25 x ring[4073] + 0.75 x ring[4074].
    auto a = (double) pitchWritePos - delay;
    while (a < 0.0)
        a += ringSize;
    const auto i = (int) std::floor(a);
    const auto f = (float) (a - i);
    const auto& ring = pitchRing[(size_t) channel];
    return (1.0f - f) * ring[(size_t) (i % ringSize)] + f * ring[(size_t) ((i + 1) % ringSize)];
}

void PitchShifter::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    const auto semitones = context.params.value(ParameterIds::pitchShiftSemi);
    const bool active = std::abs(semitones) > 0.01f;
    // +12 semitones gives ratio 2 and step -1/2048: the delay drops one sample per sample, so the
    // taps read at twice the write rate.
    const auto ratio = std::pow(2.0, (double) semitones / 12.0);
    // Shifting up makes the phase fall: the taps' delays shrink, so they read faster than the writer.
    const auto step = (1.0 - ratio) / sweepSamples;
    const auto channels = juce::jmin(context.numOutputs, 2);

    for (int i = 0; i < context.numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
            pitchRing[(size_t) ch][(size_t) pitchWritePos] = buffer.getSample(ch, i);

        if (active)
        {
            const auto phase2 = std::fmod(pitchPhase + 0.5, 1.0);
            // w is 0 at phase 0 and 1 at 0.5, so each tap is silent exactly where its own delay
            // wraps.
            const auto w = (float) (0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * pitchPhase));

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto first = readPitchShiftTap(ch, pitchPhase * sweepSamples + minimumDelay);
                const auto second = readPitchShiftTap(ch, phase2 * sweepSamples + minimumDelay);
                buffer.setSample(ch, i, first * w + second * (1.0f - w));
            }

            const auto next = pitchPhase + step;
            // Keeps the phase in 0 .. 1 for either sign of step.
            pitchPhase = next - std::floor(next);
        }

        pitchWritePos = (pitchWritePos + 1) % ringSize;
    }
}
