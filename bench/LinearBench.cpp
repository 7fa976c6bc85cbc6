// Linear model: direct against partitioned-FFT convolution, mono, at 48 kHz.
// Counters: ns_per_sample, and rtf_48k = processing time / audio time (below 1 keeps up).

#include "RealTimeCounters.h"
#include "linear/Linear.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;

void BM_Linear(benchmark::State& state)
{
    // The three arguments are ordered as in ArgNames: receptive field, implementation flag, block
    // size.
    const int receptiveField = (int) state.range(0);
    const bool fft = state.range(1) != 0;
    const int block = (int) state.range(2);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> taps((size_t) receptiveField);
    for (auto& t : taps)
        t = dist(rng) * 0.01f;

    nam::linear::LinearConfig config;
    config.receptiveField = receptiveField;
    // With no bias, the weight vector is just the receptiveField taps.
    config.bias = false;
    config.implementation = fft ? nam::linear::Implementation::PartitionedFft : nam::linear::Implementation::Direct;
    auto model = config.create(std::move(taps), kSampleRate);
    // The model is reset at the run's rate and block size before the first process call.
    model->reset(kSampleRate, block);

    std::vector<float> in((size_t) block), out((size_t) block);
    for (auto& x : in)
        x = dist(rng);
    float* ip[] = {in.data()};
    float* op[] = {out.data()};

    orvel::bench::timeRealTime(state, block, kSampleRate,
                               [&]
                               {
                                   model->process(ip, op, block);
                                   benchmark::DoNotOptimize(out.data());
                               });
    state.SetLabel(fft ? "fft" : "direct");
}
} // namespace

// 4 receptive fields × 2 implementations × 2 blocks give 16 runs. 48000 taps is one second of
// response at 48 kHz.
BENCHMARK(BM_Linear)->ArgNames({"rf", "fft", "block"})->ArgsProduct({{256, 2048, 8192, 48000}, {0, 1}, {64, 512}});
