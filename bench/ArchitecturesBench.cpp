// Real-time factor of the LSTM and ConvNet models at 48 kHz in blocks of 128 frames.
// Counters: ns_per_sample, and rtf_48k = processing time / audio time (below 1 keeps up); the LSTM
// also its share of the core's FMA peak, on each kernel variant (the label).
#include "PeakFma.h"
#include "RealTimeCounters.h"
#include "convnet/ConvNetConfig.h"
#include "lstm/LSTMConfig.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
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

void runBlocks(benchmark::State& state, nam::DSP& model, double multiplyAddsPerSample = 0.0)
{
    model.setWarmUpOnReset(false);
    model.reset(kRate, kBlock);
    std::vector<float> x(kBlock), y(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[(size_t) i] = 0.5f * std::sin(0.05f * (float) i);
    float* in[] = {x.data()};
    float* out[] = {y.data()};
    orvel::bench::timeRealTime(state, kBlock, kRate,
                               [&]
                               {
                                   model.process(in, out, kBlock);
                                   benchmark::DoNotOptimize(y.data());
                               },
                               multiplyAddsPerSample);
}

// Input size 1, one output.
void BM_LSTM(benchmark::State& state)
{
    const int hidden = (int) state.range(0);
    const int layers = (int) state.range(1);
    orvel::bench::KernelVariantScope variant(state, 2);
    if (!variant.supported())
        return;
    nam::lstm::LSTMConfig config;
    config.numLayers = layers;
    config.inputSize = 1;
    config.hiddenSize = hidden;
    double macs = hidden; // the head
    size_t count = (size_t) hidden + 1;
    for (int l = 0; l < layers; ++l)
    {
        const int in = l == 0 ? 1 : hidden;
        macs += 4.0 * hidden * (in + hidden);
        count += (size_t) (4 * hidden * (in + hidden) + 6 * hidden);
    }
    auto model = config.create(randomWeights(count), kRate);
    runBlocks(state, *model, macs);
}
BENCHMARK(BM_LSTM)
    ->ArgsProduct({{16, 32}, {1}, {0, 1, 2}})
    ->ArgsProduct({{24}, {2}, {0, 1, 2}})
    ->ArgNames({"hidden", "layers", "variant"});

// 16 channels, dilations 1, 2, 4, ... 512, batch norm and tanh.
void BM_ConvNet(benchmark::State& state)
{
    const int channels = 16;
    std::vector<int> dilations;
    for (int d = 1; d <= 512; d *= 2)
        dilations.push_back(d);
    const nlohmann::json config = {
        {"channels", channels}, {"dilations", dilations}, {"batchnorm", true}, {"activation", "Tanh"}};
    size_t count = 0;
    for (size_t i = 0; i < dilations.size(); ++i)
        count += (size_t) (2 * channels * (i == 0 ? 1 : channels) + 4 * channels + 1);
    count += (size_t) channels + 1;
    auto weights = randomWeights(count);
    // Positive running variances and epsilons keep the batch norm finite.
    size_t pos = 0;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        pos += (size_t) (2 * channels * (i == 0 ? 1 : channels));
        for (int c = 0; c < channels; ++c)
            weights[pos + (size_t) (channels + c)] = 1.0f;
        pos += 4 * (size_t) channels;
        weights[pos++] = 1e-5f;
    }
    auto model = nam::convnet::parseConfig(config, kRate)->create(std::move(weights), kRate);
    runBlocks(state, *model);
}
BENCHMARK(BM_ConvNet);

} // namespace
