/*
 * Zeroes, in place, everything not above zero, so -0 and NaN both become +0.
 */
#include "activations/ActivationReLU.h"

namespace nam::activations
{
void ActivationReLU::apply(float* data, long count) const noexcept
{
    for (long i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}
} // namespace nam::activations
