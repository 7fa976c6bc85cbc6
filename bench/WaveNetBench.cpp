// The standard-size WaveNet (two arrays of ten layers, 16 and 8 channels, kernel 3) with random
// weights, on each kernel variant: real-time factor at several block sizes, nanoseconds per
// sample and the share of the core's peak multiply-add rate, measured by an FMA loop between its
// calls (labelled with the variant).
#include "PeakFma.h"
#include "RealTimeCounters.h"
#include "WaveNetModelJson.h"
#include "core/ModelLoader.h"
#include "wavenet/WaveNetConfig.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;

// Multiply-adds per sample of a WaveNet configuration: every weight-matrix entry (grouped
// zeros and biases excluded) is used once per sample.
double multiplyAddsPerSample(const nlohmann::json& config)
{
    const auto parsed = nam::wavenet::parseWaveNetConfig(config, kSampleRate);
    double total = 0.0;
    for (const auto& p : parsed.layerArrays)
    {
        total += (double) p.channels * p.inputSize;
        for (int i = 0; i < p.numLayers(); ++i)
        {
            const double G = p.gatingModes[(size_t) i] == nam::wavenet::GatingMode::none ? 1 : 2;
            total += G * p.bottleneck * p.channels / p.groupsInput * p.kernelSizes[(size_t) i];
            total += G * p.bottleneck * p.conditionSize / p.groupsInputMixin;
            if (p.layer1x1.active)
                total += (double) p.channels * p.bottleneck / p.layer1x1.groups;
            if (p.head1x1.active)
                total += (double) p.head1x1.outChannels * p.bottleneck / p.head1x1.groups;
        }
        total += (double) p.headWidth() * p.headSize * p.headKernelSize;
    }
    return total;
}

void BM_PeakFma(benchmark::State& state)
{
    if (!orvel::bench::cpuHasFma())
    {
        state.SkipWithError("this CPU has no AVX2/FMA");
        return;
    }
    long iterations = 1'000'000;
    benchmark::DoNotOptimize(iterations);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvel::bench::fmaLoop(iterations));
    state.counters["MAC/s"] =
        benchmark::Counter((double) state.iterations() * iterations * orvel::bench::kMultiplyAddsPerIteration,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeakFma);

void BM_WaveNetStandard(benchmark::State& state)
{
    const int block = (int) state.range(0);
    orvel::bench::KernelVariantScope variant(state, 1);
    if (!variant.supported())
        return;
    const nlohmann::json config = orvel::test::standardWaveNetConfig();
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 2026, 0.2f, 0.02f);
    auto model = nam::createModelFromJson(orvel::test::waveNetModel(config, weights));
    model->reset(kSampleRate, 1024); // as the runtime sizes every model; blocks of `block` frames

    // A second of a guitar-like level, played in a loop: each block gets new input.
    std::vector<float> input((size_t) kSampleRate + (size_t) block), output((size_t) block);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * (float) std::sin(0.0131 * (double) i) * (float) std::sin(0.00037 * (double) i);
    float* out[] = {output.data()};
    size_t position = 0;
    orvel::bench::timeRealTime(
        state, block, kSampleRate,
        [&]
        {
            float* in[] = {input.data() + position};
            position = (position + (size_t) block) % (size_t) kSampleRate;
            model->process(in, out, block);
            benchmark::DoNotOptimize(output.data());
        },
        multiplyAddsPerSample(config));
}
BENCHMARK(BM_WaveNetStandard)
    ->ArgsProduct({{32, 64, 128, 512}, {0, 1, 2}})
    ->ArgNames({"block", "variant"})
    ->MinTime(1.0);

// Building a standard WaveNet from its file's text and its warm-up (what loading a model costs
// before it can play), on the kernels this CPU gets.
void BM_WaveNetLoadAndWarmUp(benchmark::State& state)
{
    const nlohmann::json config = orvel::test::standardWaveNetConfig();
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 2026, 0.2f, 0.02f);
    const std::string text = orvel::test::waveNetModel(config, weights).dump();
    for (auto _ : state)
    {
        auto model = nam::createModelFromJson(nlohmann::json::parse(text), true);
        model->reset(kSampleRate, 1024); // warms up
        benchmark::DoNotOptimize(model.get());
    }
    state.SetLabel(nam::kernels::variantName(nam::kernels::activeVariant()));
}
BENCHMARK(BM_WaveNetLoadAndWarmUp)->Unit(benchmark::kMillisecond);

// Reading a standard WaveNet file's text and building the model, without the warm-up: the part of
// a load that the file's parsing decides.
void BM_WaveNetLoadFromText(benchmark::State& state)
{
    const nlohmann::json config = orvel::test::standardWaveNetConfig();
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 2026, 0.2f, 0.02f);
    const std::string text = orvel::test::waveNetModel(config, weights).dump();
    for (auto _ : state)
    {
        nam::ModelData data;
        nam::readModelDataFromText(text, data);
        auto model = nam::createModel(std::move(data));
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["bytes"] = (double) text.size();
}
BENCHMARK(BM_WaveNetLoadFromText)->Unit(benchmark::kMicrosecond);
} // namespace
