#pragma once

#include "../ProcessorTestSupport.h"
#include "processor/chain/ChainContext.h"
#include "processor/stages/ParameterSnapshot.h"

#include <cmath>
#include <functional>
#include <random>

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

/// Parameters for one stage under test: a processor's tree (only its parameters are used), a
/// snapshot over it and contexts built from the snapshot.
struct StageHarness
{
    static constexpr float rate = 48000.0f;

    TarnAudioProcessor processor;
    ParameterSnapshot snapshot{processor.parameters};

    void set(const char* id, float plainValue) { setParameter(processor, id, plainValue); }

    /// Reads the snapshot and returns a context for a sub-block of n samples.
    ChainContext context(int n, int channels = 2, float sampleRate = rate)
    {
        snapshot.read();
        return ChainContext{snapshot, sampleRate, n, channels, channels};
    }

    /// The value the parameter really holds (after the framework's snapping), as a stage sees it.
    float held(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
};

/// Runs `input` through a stage in sub-blocks of at most 128 samples; `perBlock` is called with
/// each sub-block's context before the stage processes it (e.g. for coefficient updates).
template <typename Stage, typename PerBlock>
Signal runStage(Stage& stage, StageHarness& harness, const Signal& input, int channels, PerBlock&& perBlock)
{
    Signal output = input;
    const auto length = (int) input[0].size();
    for (int start = 0; start < length; start += 128)
    {
        const auto n = std::min(128, length - start);
        float* pointers[2]{output[0].data() + start, output[1].data() + start};
        juce::AudioBuffer<float> block(pointers, channels, n);
        const auto context = harness.context(n, channels);
        perBlock(context);
        stage.process(block, context);
    }
    return output;
}

template <typename Stage> Signal runStage(Stage& stage, StageHarness& harness, const Signal& input, int channels = 2)
{
    return runStage(stage, harness, input, channels, [](const ChainContext&) {});
}

/// Two channels of seeded noise at `level`, shaped by `envelope(i)`.
template <typename Envelope> Signal noiseSignal(int length, float level, Envelope&& envelope, unsigned seed = 5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Signal signal(2, std::vector<float>((size_t) length));
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            signal[(size_t) ch][(size_t) i] = level * envelope(i) * noise(random);
    return signal;
}

inline double dbToGain(double dB)
{
    return dB > -100.0 ? std::pow(10.0, dB / 20.0) : 0.0;
}

inline double timeCoefficient(double ms, double rate)
{
    return std::exp(-1.0 / std::max(1.0, ms * 0.001 * rate));
}

/// Largest absolute difference between two signals (both channels).
inline double maxDifference(const Signal& a, const Signal& b)
{
    double worst = 0.0;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            worst = std::max(worst, (double) std::abs(a[ch][i] - b[ch][i]));
    return worst;
}

} // namespace orvel::test
