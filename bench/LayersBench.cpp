// Hot loops of the convolutional models: the layers per sample at block 128 on each kernel
// variant, the activations per element.
#include "PeakFma.h"
#include "activations/Activation.h"
#include "activations/ActivationRegistry.h"
#include "core/WeightCursor.h"
#include "layers/Conv1D.h"
#include "layers/Conv1x1.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 128;

// A fixed seed gives the same weights on every run and on every kernel variant, so the variants'
// timings compare like for like.
std::vector<float> randomWeights(long n)
{
    std::mt19937 rng(1);
    std::normal_distribution<float> dist(0.0f, 0.25f);
    std::vector<float> w((size_t) n);
    for (auto& v : w)
        v = dist(rng);
    return w;
}

// Seconds per processed sample (frame of all channels) as "ns/sample".
void reportPerSample(benchmark::State& state, long samplesPerIteration)
{
    // Items give samples per second; the counter below gives the inverse in nanoseconds.
    state.SetItemsProcessed(state.iterations() * samplesPerIteration);
    // The value is iterations × samples × 1e-9. kIsRate divides it by the elapsed seconds and
    // kInvert flips that, which leaves nanoseconds per sample. For example, 128 samples in 1 µs
    // gives 128e-9 / 1e-6 = 0.128, and inverted that is about 7.8 ns/sample.
    state.counters["ns/sample"] = benchmark::Counter((double) state.iterations() * samplesPerIteration * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Conv1D(benchmark::State& state)
{
    const int channels = (int) state.range(1), dilation = (int) state.range(0);
    // The index 2 is where "variant" sits in this benchmark's arguments. When the CPU cannot run
    // that variant, the function returns before the timing loop.
    orvel::bench::KernelVariantScope variant(state, 2);
    if (!variant.supported())
        return;
    nam::Conv1D conv;
    conv.setSize(channels, channels, 3, true, dilation, 1);
    const auto w = randomWeights(conv.getWeightCount());
    nam::WeightCursor cursor(w);
    conv.setWeights(cursor);
    conv.setMaxBufferSize(kBlock);
    // Eigen's Random fills the input uniformly in [-1, 1]. The data is the same for every
    // iteration, so only the layer's work is timed.
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(channels, kBlock);
    for (auto _ : state)
    {
        conv.process(x, kBlock);
        // Without these two calls the compiler could drop or hoist the processing, because nothing
        // reads the output.
        benchmark::DoNotOptimize(conv.getOutput().data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
    // Each frame costs channels × channels × 3 multiply-adds. At 16 channels that is 768 per
    // frame, or 98304 per block of 128.
    state.counters["MAC/s"] =
        benchmark::Counter((double) state.iterations() * kBlock * channels * channels * 3, benchmark::Counter::kIsRate);
}
// 2 dilations × 2 channel counts × 2 variants give 8 runs. Dilation 512 spreads the taps far apart
// in the layer's history.
BENCHMARK(BM_Conv1D)
    ->ArgsProduct({{1, 512}, {16, 8}, {1, 2}})
    ->ArgNames({"dilation", "channels", "variant"});

void BM_Conv1x1(benchmark::State& state)
{
    orvel::bench::KernelVariantScope variant(state, 0);
    if (!variant.supported())
        return;
    nam::Conv1x1 conv(16, 16, true, 1);
    const auto w = randomWeights(conv.getWeightCount());
    nam::WeightCursor cursor(w);
    conv.setWeights(cursor);
    conv.setMaxBufferSize(kBlock);
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(16, kBlock);
    for (auto _ : state)
    {
        conv.process(x, kBlock);
        benchmark::DoNotOptimize(conv.getOutput().data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state, kBlock);
}
// "variant" is this benchmark's only argument, hence index 0 above. Only variants 1 and 2 run.
BENCHMARK(BM_Conv1x1)->Arg(1)->Arg(2)->ArgName("variant");

void BM_Activation(benchmark::State& state, const char* name)
{
    auto activation = nam::activations::getActivation(name);
    // Scaling by 3 puts the inputs in [-3, 3], so the saturating parts of tanh and sigmoid are
    // exercised too.
    Eigen::MatrixXf x = Eigen::MatrixXf::Random(16, kBlock) * 3.0f;
    const Eigen::MatrixXf source = x;
    for (auto _ : state)
    {
        // Re-applied to its own output: values stay in range and the work cannot be hoisted.
        activation->apply(x.leftCols(kBlock));
        benchmark::ClobberMemory();
    }
    // x.size() is 16 × 128 = 2048 elements per iteration.
    state.SetItemsProcessed(state.iterations() * x.size());
    state.counters["ns/element"] = benchmark::Counter((double) state.iterations() * (double) x.size() * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_Activation, Tanh, "Tanh");
BENCHMARK_CAPTURE(BM_Activation, Fasttanh, "Fasttanh");
BENCHMARK_CAPTURE(BM_Activation, Sigmoid, "Sigmoid");
BENCHMARK_CAPTURE(BM_Activation, ReLU, "ReLU");
} // namespace
