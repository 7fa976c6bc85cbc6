#include "activations/ActivationLeakyHardTanh.h"

namespace nam::activations
{
ActivationLeakyHardTanh::ActivationLeakyHardTanh(float minV, float maxV, float minS, float maxS) noexcept
    : minValue(minV), maxValue(maxV), minSlope(minS), maxSlope(maxS)
{
}

// Values within [minValue, maxValue] are left untouched. Outside, the line continues from the
// nearer bound with that side's slope: with the defaults, x = 3 maps to 1 + 2 × 0.01 = 1.02.
void ActivationLeakyHardTanh::apply(float* data, long count) const noexcept
{
    for (long i = 0; i < count; ++i)
    {
        const float x = data[i];
        if (x < minValue)
            data[i] = (x - minValue) * minSlope + minValue;
        else if (x > maxValue)
            data[i] = (x - maxValue) * maxSlope + maxValue;
    }
}
} // namespace nam::activations
