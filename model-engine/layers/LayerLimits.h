#pragma once

#include <cstdint>

namespace nam::layers
{
// Bounds on layer shapes, far above any real model. A damaged or crafted file can ask for any
// size; these refuse it with a message before anything is allocated.

/// Largest channel count, group count and kernel size of one layer.
constexpr int64_t kMaxDimension = 1 << 16;
/// Largest (kernel size - 1) x dilation of a convolution (about 21 s of history at 48 kHz).
constexpr int64_t kMaxLookback = 1 << 20;
/// Largest block a layer can be sized for.
constexpr int64_t kMaxBufferSize = 1 << 20;
/// Largest number of floats in one weight matrix or work buffer of a layer (1 GiB).
constexpr int64_t kMaxElements = int64_t(1) << 28;

} // namespace nam::layers
