#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// x clamped to -1..1 (NaN passes through).
class ActivationHardTanh : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
