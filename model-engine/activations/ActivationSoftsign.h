/*
 * Declares softsign, whose outputs lie strictly between -1 and 1 for finite input.
 */
#pragma once

#include "activations/Activation.h"

namespace nam::activations
{
/// x / (|x| + 1).
class ActivationSoftsign : public Activation
{
public:
    using Activation::apply;
    void apply(float* data, long count) const noexcept override;
};

} // namespace nam::activations
