/*
 * Declares the SiLU activation; the using-declaration keeps the base class's other apply overloads
 * visible beside the override.
 */
#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// SiLU: x / (exp(-x) + 1).
class ActivationSwish : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
