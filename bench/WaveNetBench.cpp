// The standard-size WaveNet (two arrays of ten layers, 16 and 8 channels, kernel 3) with random
// weights: real-time factor at several block sizes, achieved multiply-adds per second, and the
// core's peak multiply-add rate measured by an FMA loop in the same run.
#include "WaveNetModelJson.h"
#include "core/ModelLoader.h"
#include "wavenet/WaveNetConfig.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <immintrin.h>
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

#if defined(__FMA__)
// Twelve independent accumulator chains keep both FMA pipes busy despite the latency.
__attribute__((noinline)) double fmaLoop(long iterations)
{
    benchmark::DoNotOptimize(iterations); // a side effect: the call is never hoisted or merged
    __m256 acc[12];
    for (int i = 0; i < 12; ++i)
        acc[i] = _mm256_set1_ps(0.001f * (float) i);
    const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
    for (long n = 0; n < iterations; ++n)
        for (int i = 0; i < 12; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    __m256 sum = acc[0];
    for (int i = 1; i < 12; ++i)
        sum = _mm256_add_ps(sum, acc[i]);
    float out[8];
    _mm256_storeu_ps(out, sum);
    return out[0];
}
constexpr double kMultiplyAddsPerIteration = 12 * 8;
#endif

// Peak single-precision multiply-adds per second of one core (8-wide FMA, the build's baseline).
double measuredPeakRate()
{
#if defined(__FMA__)
    static const double rate = []
    {
        double best = 0.0;
        for (int trial = 0; trial < 5; ++trial)
        {
            const long iterations = 20'000'000;
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(fmaLoop(iterations));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = std::max(best, iterations * kMultiplyAddsPerIteration / seconds);
        }
        return best;
    }();
    return rate;
#else
    return 0.0;
#endif
}

void BM_PeakFma(benchmark::State& state)
{
#if defined(__FMA__)
    long iterations = 1'000'000;
    benchmark::DoNotOptimize(iterations);
    for (auto _ : state)
        benchmark::DoNotOptimize(fmaLoop(iterations));
    state.counters["MAC/s"] = benchmark::Counter((double) state.iterations() * iterations * kMultiplyAddsPerIteration,
                                                 benchmark::Counter::kIsRate);
#else
    state.SkipWithError("built without FMA");
#endif
}
BENCHMARK(BM_PeakFma);

void BM_WaveNetStandard(benchmark::State& state)
{
    const int block = (int) state.range(0);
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
    for (auto _ : state)
    {
        float* in[] = {input.data() + position};
        position = (position + (size_t) block) % (size_t) kSampleRate;
        model->process(in, out, block);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    const double samples = (double) state.iterations() * block;
    const double macs = multiplyAddsPerSample(config);
    // Real-time factor: seconds of audio per second of processing.
    state.counters["RTF"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
    state.counters["MAC/s"] = benchmark::Counter(samples * macs, benchmark::Counter::kIsRate);
    state.counters["MAC/sample"] = macs;
    state.counters["peak MAC/s"] = measuredPeakRate();
}
BENCHMARK(BM_WaveNetStandard)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->ArgName("block")->MinTime(1.0);
} // namespace
