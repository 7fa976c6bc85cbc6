#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// Identity between min and max value, with slopes min slope and max slope outside.
class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh(float minValue = -1.0f, float maxValue = 1.0f, float minSlope = 0.01f,
                            float maxSlope = 0.01f) noexcept;

    using Activation::apply;
    void apply(float* data, long count) const noexcept override;

private:
    float minValue, maxValue, minSlope, maxSlope;
};

} // namespace nam::activations
