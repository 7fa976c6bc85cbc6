#include "activations/ActivationLeakyReLU.h"

namespace nam::activations
{
ActivationLeakyReLU::ActivationLeakyReLU(float slope) noexcept : negativeSlope(slope) {}

// Scales, in place, every value not above zero. NaN > 0 is false, so NaN takes the scaled branch
// and stays NaN.
void ActivationLeakyReLU::apply(float* data, long count) const noexcept
{
    const float slope = negativeSlope;
    for (long i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : data[i] * slope;
}
} // namespace nam::activations
