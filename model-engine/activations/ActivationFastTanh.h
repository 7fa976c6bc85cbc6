#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// Rational tanh approximation; odd, exact at 0, tends to about 1.0081 for large |x|.
class ActivationFastTanh : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
