#include "kernels/KernelDispatch.h"

#include <atomic>

namespace nam::kernels
{
// Each variant's kernels live in their own namespace, compiled in their own translation unit
// with their own -march (kernels/variants/).
namespace baseline
{
const KernelTable& table() noexcept;
}
#if ORVEL_KERNELS_AVX2
namespace avx2
{
const KernelTable& table() noexcept;
}
#endif
#if ORVEL_KERNELS_AVX512
namespace avx512
{
const KernelTable& table() noexcept;
}
#endif

namespace
{
// Constant-initialised to "not chosen yet", so a call from any static constructor chooses too.
std::atomic<int> chosen{-1};

bool cpuHas(Variant variant) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    // libgcc reports AVX and AVX-512 features only when the operating system saves their
    // registers (XGETBV), which is what makes them usable, not merely present.
    __builtin_cpu_init();
    switch (variant)
    {
    case Variant::baseline:
        return true;
    case Variant::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("movbe");
    case Variant::avx512:
        return cpuHas(Variant::avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return variant == Variant::baseline;
#endif
}

bool isBuilt(Variant variant) noexcept
{
    switch (variant)
    {
    case Variant::baseline:
        return true;
    case Variant::avx2:
        return ORVEL_KERNELS_AVX2 != 0;
    case Variant::avx512:
        return ORVEL_KERNELS_AVX512 != 0;
    }
    return false;
}

const KernelTable& tableOf(Variant variant) noexcept
{
    switch (variant)
    {
#if ORVEL_KERNELS_AVX512
    case Variant::avx512:
        return avx512::table();
#endif
#if ORVEL_KERNELS_AVX2
    case Variant::avx2:
        return avx2::table();
#endif
    default:
        return baseline::table();
    }
}
} // namespace

const char* variantName(Variant variant) noexcept
{
    switch (variant)
    {
    case Variant::baseline:
        return "x86-64-v2";
    case Variant::avx2:
        return "x86-64-v3";
    case Variant::avx512:
        return "x86-64-v4";
    }
    return "unknown";
}

bool isSupported(Variant variant) noexcept
{
    return isBuilt(variant) && cpuHas(variant);
}

Variant bestSupportedVariant() noexcept
{
    if (isSupported(Variant::avx512))
        return Variant::avx512;
    if (isSupported(Variant::avx2))
        return Variant::avx2;
    return Variant::baseline;
}

Variant activeVariant() noexcept
{
    int v = chosen.load(std::memory_order_acquire);
    if (v < 0)
    {
        // Two threads racing here pick the same variant; either store wins harmlessly.
        v = (int) bestSupportedVariant();
        chosen.store(v, std::memory_order_release);
    }
    return (Variant) v;
}

const KernelTable& active() noexcept
{
    return tableOf(activeVariant());
}

bool useVariant(Variant variant) noexcept
{
    if (!isSupported(variant))
        return false;
    chosen.store((int) variant, std::memory_order_release);
    return true;
}

} // namespace nam::kernels
