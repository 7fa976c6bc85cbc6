#include "activations/ActivationFastTanh.h"

#include <cmath>
namespace nam::activations
{
// Evaluates a rational function in place. The numerator is odd and the denominator even in x, so
// the result is odd and 0 maps to 0. The denominator is at least 2.4450665, so finite input never
// divides by zero.
void ActivationFastTanh::apply(float* data, long count) const noexcept
{
    for (long i = 0; i < count; ++i)
    {
        const float x = data[i];
        const float a = std::fabs(x);
        const float x2 = x * x;
        const float numerator = x * (2.4555075f + 2.4555075f * a + (0.89322984f + 0.82122666f * a) * x2);
        const float denominator = 2.4450665f + (2.4450665f + x2) * std::fabs(x + 0.8146427f * x * a);
        data[i] = numerator / denominator;
    }
}
} // namespace nam::activations
