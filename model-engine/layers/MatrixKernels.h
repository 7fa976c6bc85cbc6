#pragma once

namespace nam::kernels
{
/// One column-major input of a product: rows x numFrames floats, column c at data + c x stride.
struct Source
{
    const float* data;
    long stride;
    int rows;
};

/// y = bias + addend + W x [source 0; source 1; ...] over numFrames columns, where the sources
/// stand stacked on top of each other without being copied (the taps of a dilated convolution
/// are shifted views of one history). W is column-major, rows x (sum of source rows),
/// contiguous; y and addend have column strides ldy and ldAddend; bias (rows) and addend may be
/// null. Register-blocked AVX2/FMA code for 8 and 16 rows (the WaveNet widths); returns false (and
/// touches nothing) for other row counts or builds without FMA, so the caller uses Eigen.
/// What happens to a result column before and after it is stored: tanh applied in place, then
/// the stored values added to accumulate (same rows, column stride ldAccumulate) when not null.
struct Epilogue
{
    bool tanh = false;
    float* accumulate = nullptr;
    long ldAccumulate = 0;
};

/// Whether multiplySources handles this row count in this build.
bool supportsRows(int rows) noexcept;

bool multiplySources(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources, int numFrames,
                     const float* bias, const float* addend, long ldAddend, const Epilogue& epilogue = {}) noexcept;

} // namespace nam::kernels
