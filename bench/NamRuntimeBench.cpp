// The runtime's own cost per host sample: an identity model (the base class copy) inside, so
// what is measured is the resampling, the delays, the blend and the loudness match.

#include "core/DSP.h"
#include "runtime/NamRuntime.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace
{
void namRuntime(benchmark::State& state, double hostRate, double modelRate)
{
    const int block = (int) state.range(0);
    const bool autoMatch = state.range(1) != 0;
    auto runtime = std::make_unique<NamRuntime>(std::make_unique<nam::DSP>(1, 1, modelRate), hostRate, modelRate);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> left((size_t) block), right((size_t) block);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = dist(rng), right[i] = dist(rng);
    float* channels[] = {left.data(), right.data()};

    // Past the start-up, where the kernels still read missing samples.
    for (int i = 0; i < 16; ++i)
        runtime->process(channels, 2, block, 1.0f, autoMatch);

    for (auto _ : state)
    {
        runtime->process(channels, 2, block, 1.0f, autoMatch);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }

    const auto samples = (double) state.iterations() * block;
    // Printed as time per host sample (for example "12.3ns").
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed((int64_t) samples);
}
} // namespace

// Host rate / model rate; stereo host block, mono identity model, full wet.
// Arguments: block size, auto-match (0 off, 1 on).
#define ORVEL_RUNTIME_ARGS ArgNames({"block", "match"})->ArgsProduct({{64, 512}, {0, 1}})
BENCHMARK_CAPTURE(namRuntime, host48k_model48k, 48000.0, 48000.0)->ORVEL_RUNTIME_ARGS;
BENCHMARK_CAPTURE(namRuntime, host44k1_model48k, 44100.0, 48000.0)->ORVEL_RUNTIME_ARGS;
BENCHMARK_CAPTURE(namRuntime, host192k_model48k, 192000.0, 48000.0)->ORVEL_RUNTIME_ARGS;
