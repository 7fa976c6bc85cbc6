#pragma once

#include <benchmark/benchmark.h>
#include <chrono>

namespace orvel::bench
{
/// Calls processBlock once per benchmark iteration, each call handling framesPerCall frames, and
/// sets the counters ns_per_sample, rtf_48k = processing time / audio time at sampleRate (below 1
/// keeps up) and x_real_time = its inverse (higher is faster). processBlock keeps its own results alive
/// (benchmark::DoNotOptimize).
template <typename ProcessBlock>
void timeRealTime(benchmark::State& state, int framesPerCall, double sampleRate, ProcessBlock&& processBlock)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        processBlock();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double samples = (double) state.iterations() * framesPerCall;
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["rtf_48k"] = seconds * sampleRate / samples;
    state.counters["x_real_time"] = samples / (seconds * sampleRate);
}
} // namespace orvel::bench
