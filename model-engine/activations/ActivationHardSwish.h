#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// (x + 3 clamped to 0..6) x x / 6.
class ActivationHardSwish : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
