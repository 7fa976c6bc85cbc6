#pragma once

#include "kernels/KernelDispatch.h"

namespace nam::kernels
{
/// y = bias + addend + W x [source 0; source 1; ...] over numFrames columns, with the
/// register-blocked kernels of the variant in use (see KernelTable::multiplySources). Any row
/// count from 1; returns false (and touches nothing) for rows < 1.
inline bool multiplySources(float* y, long ldy, int rows, const float* w, const Source* sources, int numSources,
                            int numFrames, const float* bias, const float* addend, long ldAddend,
                            const Epilogue& epilogue = {}) noexcept
{
    return active().multiplySources(y, ldy, rows, w, sources, numSources, numFrames, bias, addend, ldAddend, epilogue);
}

} // namespace nam::kernels
