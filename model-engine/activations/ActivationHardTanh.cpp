#include "activations/ActivationHardTanh.h"

namespace nam::activations
{
// Clamps in place; both comparisons are false for NaN, so NaN is left unchanged.
void ActivationHardTanh::apply(float* data, long count) const noexcept
{
    for (long i = 0; i < count; ++i)
    {
        const float x = data[i];
        data[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}
} // namespace nam::activations
