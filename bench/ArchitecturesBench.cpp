// Real-time factor of the LSTM and ConvNet models at 48 kHz in blocks of 128 frames.
// "rtf" is processing time over audio time (below 1 keeps up with real time).
#include "lstm/LSTMConfig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

std::vector<float> randomWeights(size_t n)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> w(n);
    for (auto& x : w)
        x = d(rng);
    return w;
}

void runBlocks(benchmark::State& state, nam::DSP& model)
{
    model.setWarmUpOnReset(false);
    model.reset(kRate, kBlock);
    std::vector<float> x(kBlock), y(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[(size_t) i] = 0.5f * std::sin(0.05f * (float) i);
    float* in[] = {x.data()};
    float* out[] = {y.data()};
    for (auto _ : state)
    {
        model.process(in, out, kBlock);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate
                                                                   | benchmark::Counter::kInvert);
}

void BM_LSTM(benchmark::State& state)
{
    const int hidden = (int) state.range(0);
    nam::lstm::LSTMConfig config;
    config.numLayers = 1;
    config.inputSize = 1;
    config.hiddenSize = hidden;
    const size_t count = (size_t) (4 * hidden * (1 + hidden) + 6 * hidden + hidden + 1);
    auto model = config.create(randomWeights(count), kRate);
    runBlocks(state, *model);
}
BENCHMARK(BM_LSTM)->ArgName("hidden")->Arg(16)->Arg(32);

} // namespace
