#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// x when x > 0, else x times the negative slope.
class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU(float negativeSlope = 0.01f) noexcept;
    float getNegativeSlope() const noexcept { return negativeSlope; }

    using Activation::apply;
    void apply(float* data, long count) const noexcept override;

private:
    float negativeSlope;
};

} // namespace nam::activations
