#include "activations/ActivationHardSwish.h"

namespace nam::activations
{
// Multiplies by 0.16666667, which is 1/6. So x ≥ 3 stays x, x ≤ -3 gives 0, and x = 1 gives 4 × 1
// / 6 ≈ 0.667.
void ActivationHardSwish::apply(float* data, long count) const noexcept
{
    for (long i = 0; i < count; ++i)
    {
        const float x = data[i];
        const float shifted = x + 3.0f;
        const float clamped = shifted < 0.0f ? 0.0f : (shifted > 6.0f ? 6.0f : shifted);
        data[i] = clamped * x * 0.16666667f;
    }
}
} // namespace nam::activations
