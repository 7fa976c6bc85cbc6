/*
 * Declares the logistic activation; its run form hands the values to the active kernel set's
 * vector sigmoid.
 */
#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// 1 / (exp(-x) + 1).
class ActivationSigmoid : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
