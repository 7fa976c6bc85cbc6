#pragma once

#include "../ProcessorTestSupport.h"
#include "processor/chain/ChainContext.h"
#include "processor/stages/ParameterSnapshot.h"

#include <cmath>
#include <random>

namespace orvel::test
{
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
