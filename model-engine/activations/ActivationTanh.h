#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// The hyperbolic tangent, computed with a vectorised rational approximation.
///
/// Its largest absolute difference from std::tanh over all finite floats is below kMaxError;
/// tanh(+-inf) = +-1 and NaN stays NaN.
class ActivationTanh : public Activation
{
public:
    static constexpr float kMaxError = 5.0e-7f;

    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
