#pragma once

#include "kernels/KernelDispatch.h"

namespace nam::kernels
{
/// Whether multiplySources handles this row count (8 and 16, the WaveNet widths); the caller
/// uses Eigen for the others.
inline bool supportsRows(int rows) noexcept
{
    return active().supportsRows(rows);
}

/// y = bias + addend + W x [source 0; source 1; ...] over numFrames columns, with the
/// register-blocked kernels of the variant in use (see KernelTable::multiplySources). Returns
/// false (and touches nothing) for row counts supportsRows refuses.
inline bool multiplySources(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources,
                            int numFrames, const float* bias, const float* addend, long ldAddend,
                            const Epilogue& epilogue = {}) noexcept
{
    return active().multiplySources(y, ldy, rows, w, sources, numSources, numFrames, bias, addend, ldAddend, epilogue);
}

} // namespace nam::kernels
