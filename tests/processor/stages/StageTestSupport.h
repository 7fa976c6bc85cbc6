#pragma once

#include "../ProcessorTestSupport.h"
#include "processor/chain/ChainContext.h"
#include "processor/stages/ParameterSnapshot.h"

#include <cmath>
#include <functional>

namespace orvel::test
{
/// One stage tested alone: a processor's parameter tree holds the settings, a snapshot reads
/// them, and `run` drives the stage sub-block by sub-block as the chain would.
struct StageBench
{
    TarnAudioProcessor processor;
    ParameterSnapshot snapshot{processor.parameters};

    double sampleRate = 48000.0;
    int channels = 2;
    double tempoBpm = 120.0;

    StageBench& set(const char* id, float plainValue)
    {
        setParameter(processor, id, plainValue);
        snapshot.read();
        return *this;
    }

    juce::dsp::ProcessSpec spec() const { return {sampleRate, 128, (juce::uint32) channels}; }

    ChainContext context(int numSamples)
    {
        snapshot.read();
        ChainContext context{snapshot};
        context.sampleRate = (float) sampleRate;
        context.numSamples = numSamples;
        context.numInputs = channels;
        context.numOutputs = channels;
        context.tempoBpm = tempoBpm;
        return context;
    }

    /// Runs `input` (two channels; only the first `channels` are given to the stage, the rest
    /// comes back untouched) through the stage in sub-blocks of `block` samples.
    template <typename Stage> Signal run(Stage& stage, const Signal& input, int block = 128)
    {
        Signal output = input;
        const auto length = (int) input[0].size();
        juce::AudioBuffer<float> buffer(channels, block);
        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min(block, length - start);
            buffer.setSize(channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom(ch, 0, input[(size_t) ch].data() + start, n);
            stage.process(buffer, context(n));
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, output[(size_t) ch].data() + start);
        }
        return output;
    }
};

inline Signal signalOf(int length, const std::function<float(int, int)>& fn)
{
    Signal signal(2, std::vector<float>((size_t) length));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            signal[(size_t) ch][(size_t) i] = fn(ch, i);
    return signal;
}

/// Deterministic white noise in -amplitude .. amplitude, different on each channel.
inline Signal noise(int length, float amplitude = 0.5f, unsigned seed = 7)
{
    juce::Random random((juce::int64) seed);
    Signal signal(2, std::vector<float>((size_t) length));
    for (int i = 0; i < length; ++i)
        for (auto& channel : signal)
            channel[(size_t) i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return signal;
}

inline Signal impulse(int length, int at = 0, float height = 1.0f)
{
    Signal signal(2, std::vector<float>((size_t) length, 0.0f));
    signal[0][(size_t) at] = height;
    signal[1][(size_t) at] = height;
    return signal;
}

/// The largest absolute difference of two signals' channel `ch`.
inline double maxDifference(const Signal& a, const Signal& b, int ch)
{
    double worst = 0.0;
    for (size_t i = 0; i < a[(size_t) ch].size(); ++i)
        worst = std::max(worst, (double) std::abs(a[(size_t) ch][i] - b[(size_t) ch][i]));
    return worst;
}

/// LFO phases as the stages advance them: in float, by rate x 2 pi / sr, wrapped by subtracting
/// 2 pi (the recurrence is the definition, so references share it and compute the rest in double).
inline float nextPhase(float phase, float rate, float sampleRate)
{
    phase += rate * juce::MathConstants<float>::twoPi / sampleRate;
    if (phase >= juce::MathConstants<float>::twoPi)
        phase -= juce::MathConstants<float>::twoPi;
    return phase;
}

/// A delay line in double precision: read(d) is the sample written d pushes ago, linearly
/// interpolated; d = 0 is the newest.
struct ReferenceLine
{
    std::vector<double> data = std::vector<double>(1 << 21, 0.0);
    size_t written = 0;

    void push(double x) { data[written++ % data.size()] = x; }
    double at(size_t age) const { return age + 1 > written ? 0.0 : data[(written - 1 - age) % data.size()]; }
    double read(double d) const
    {
        const auto whole = (size_t) std::floor(d);
        const auto frac = d - (double) whole;
        return at(whole) * (1.0 - frac) + at(whole + 1) * frac;
    }
};
} // namespace orvel::test
