#pragma once

#include "kernels/KernelTable.h"

namespace nam::kernels
{
/// The instruction-set variants the hot kernels are built for: x86-64-v2 (SSE4.2, the build's
/// baseline), x86-64-v3 (AVX2, FMA) and x86-64-v4 (AVX-512).
enum class Variant
{
    baseline,
    avx2,
    avx512,
};

constexpr Variant kAllVariants[] = {Variant::baseline, Variant::avx2, Variant::avx512};

/// "x86-64-v2", "x86-64-v3" or "x86-64-v4".
const char* variantName(Variant variant) noexcept;

/// Whether this build contains the variant and this CPU (and its operating system) can run it.
bool isSupported(Variant variant) noexcept;

/// The fastest supported variant.
Variant bestSupportedVariant() noexcept;

/// The kernels in use: chosen once, on first use, from the CPU's features. Real-time safe
/// after the first call (one atomic load).
const KernelTable& active() noexcept;

/// The variant in use.
Variant activeVariant() noexcept;

/// Makes a supported variant the one in use (tests and benchmarks compare variants); returns
/// false and changes nothing for an unsupported one. Not for use while audio runs.
bool useVariant(Variant variant) noexcept;

} // namespace nam::kernels
