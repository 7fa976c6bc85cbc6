#pragma once

#include "PeakFma.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace orvel::bench
{
/// Calls processBlock once per benchmark iteration, each call handling framesPerCall frames, and
/// sets the counters ns_per_sample, rtf_48k = processing time / audio time at sampleRate (below 1
/// keeps up) and x_real_time = its inverse (higher is faster). processBlock keeps its own results alive
/// (benchmark::DoNotOptimize).
///
/// With multiplyAddsPerSample > 0 (and a CPU with AVX2/FMA) it also sets "MAC/sample", "peak MAC/s"
/// and "share of peak": every 16 calls a short FMA loop runs outside the measured time, and the
/// peak is the mean rate of those loops. The core's speed on a shared machine drifts by a third
/// within seconds; a peak met under the same load as the work keeps the share meaningful.
template <typename ProcessBlock>
void timeRealTime(benchmark::State& state, int framesPerCall, double sampleRate, ProcessBlock&& processBlock,
                  double multiplyAddsPerSample = 0.0)
{
    using Clock = std::chrono::steady_clock;
    const bool samplePeak = multiplyAddsPerSample > 0.0 && cpuHasFma();
    constexpr long kPeakIterations = 8000; // about 20 microseconds
    double seconds = 0.0, peakSeconds = 0.0;
    long calls = 0, peakLoops = 0;
    auto start = Clock::now();
    for (auto _ : state)
    {
        processBlock();
        benchmark::ClobberMemory();
        if (samplePeak && ++calls % 16 == 0)
        {
            const auto now = Clock::now();
            seconds += std::chrono::duration<double>(now - start).count();
            state.PauseTiming();
            const auto peakStart = Clock::now();
            benchmark::DoNotOptimize(fmaLoop(kPeakIterations));
            peakSeconds += std::chrono::duration<double>(Clock::now() - peakStart).count();
            ++peakLoops;
            state.ResumeTiming();
            start = Clock::now();
        }
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();

    const double samples = (double) state.iterations() * framesPerCall;
    state.counters["ns_per_sample"] = seconds * 1e9 / samples;
    state.counters["rtf_48k"] = seconds * sampleRate / samples;
    state.counters["x_real_time"] = samples / (seconds * sampleRate);
    if (samplePeak)
    {
        // Runs too short to reach a sample take the peak measured once for the process.
        const double peak = peakLoops > 0 ? (double) peakLoops * kPeakIterations * kMultiplyAddsPerIteration / peakSeconds
                                          : measuredPeakRate();
        state.counters["MAC/sample"] = multiplyAddsPerSample;
        state.counters["peak MAC/s"] = peak;
        state.counters["share of peak"] = multiplyAddsPerSample * samples / seconds / peak;
    }
}
} // namespace orvel::bench
