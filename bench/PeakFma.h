#pragma once

// The core's peak single-precision multiply-add rate, measured by an FMA loop in the same run,
// and the kernel variant a benchmark runs on.
#include "kernels/KernelDispatch.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <immintrin.h>

namespace orvel::bench
{
// Twelve independent accumulator chains keep both FMA pipes busy despite the latency. Built for
// AVX2 whatever the baseline; only called on a CPU that has it.
__attribute__((noinline, target("avx2,fma"))) inline double fmaLoop(long iterations)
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

inline bool cpuHasFma() noexcept
{
    return nam::kernels::isSupported(nam::kernels::Variant::avx2);
}

/// Peak multiply-adds per second of one core with 8-wide FMA (the AVX2 peak), best of five; 0
/// without AVX2.
inline double measuredPeakRate()
{
    static const double rate = []
    {
        if (!cpuHasFma())
            return 0.0;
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
}

/// Switches the kernels to the variant with index state.range(argument) (0 = x86-64-v2, 1 = v3,
/// 2 = v4) for this benchmark and labels it with the name; false (the benchmark skipped) when this
/// CPU cannot run it. The best variant is restored by the returned guard's destructor.
class KernelVariantScope
{
public:
    explicit KernelVariantScope(benchmark::State& state, int argument) : previous(nam::kernels::activeVariant())
    {
        const auto v = (nam::kernels::Variant) state.range(argument);
        ok = nam::kernels::useVariant(v);
        if (ok)
            state.SetLabel(nam::kernels::variantName(v));
        else
            state.SkipWithError("this CPU cannot run this kernel variant");
    }
    ~KernelVariantScope() { nam::kernels::useVariant(previous); }
    KernelVariantScope(const KernelVariantScope&) = delete;
    KernelVariantScope& operator=(const KernelVariantScope&) = delete;

    bool supported() const noexcept { return ok; }

private:
    nam::kernels::Variant previous;
    bool ok = false;
};

} // namespace orvel::bench
