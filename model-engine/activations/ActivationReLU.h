#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// x when x > 0, else 0 (so NaN gives 0).
class ActivationReLU : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
