// The tuner's worst sub-block at each rate from 32 to 192 kHz: the 128-sample sub-block that
// completes a window (RMS, window copy and the first 64 lags of the search, 32 when decimated),
// against the cost of the whole search in that sub-block (what an unspread search costs). Counters:
// us per sub-block and share_of_subblock = processing time / the audio time of 128 samples.

#include "processor/TarnAudioProcessor.h"
#include "processor/stages/Tuner.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <juce_events/juce_events.h>

namespace
{
void BM_TunerWorstSubBlock(benchmark::State& state)
{
    static TarnAudioProcessor owner;
    static ParameterSnapshot snapshot{owner.parameters};

    const auto rate = (double) state.range(0);
    // 128: the spread search's worst sub-block; 16384: a call long enough to run the whole search.
    const auto lastCall = (int) state.range(1);
    const auto window = Tuner::windowSize * Tuner::getDecimation((float) rate);

    Tuner tuner;
    tuner.prepare({rate, 128, 2});
    ChainContext context{snapshot};
    context.sampleRate = (float) rate;
    context.numInputs = context.numOutputs = 2;

    juce::AudioBuffer<float> block(2, 128), last(2, lastCall);
    long phase = 0;
    const auto generate = [&](juce::AudioBuffer<float>& buffer, int n)
    {
        for (int i = 0; i < n; ++i, ++phase)
            buffer.setSample(0, i, 0.5f * (float) std::sin(2.0 * M_PI * 82.4 * (double) phase / rate));
        context.numSamples = n;
    };

    double total = 0.0;
    for (auto _ : state)
    {
        // Up to one sample before a full window (the previous search has finished by then).
        for (int done = 0; done < window - 1;)
        {
            const auto n = std::min(128, window - 1 - done);
            generate(block, n);
            tuner.process(block, context);
            done += n;
        }
        generate(last, lastCall);
        const auto start = std::chrono::steady_clock::now();
        tuner.process(last, context);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        benchmark::DoNotOptimize(tuner.getFrequency());
    }

    const auto perSubBlock = total / (double) state.iterations();
    state.counters["us"] = perSubBlock * 1e6;
    state.counters["share_of_subblock"] = perSubBlock / (128.0 / rate);
}

BENCHMARK(BM_TunerWorstSubBlock)
    ->ArgsProduct({{32000, 44100, 48000, 96000, 176400, 192000}, {128, 16384}})
    ->ArgNames({"rate", "samples"})
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
} // namespace
