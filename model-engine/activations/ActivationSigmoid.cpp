#include "activations/ActivationSigmoid.h"

#include "kernels/KernelDispatch.h"

namespace nam::activations
{
void ActivationSigmoid::apply(float* data, long count) const noexcept
{
    // The kernels' vector form (within a few ulp): the gate of every gated layer runs it.
    kernels::active().sigmoidInPlace(data, count);
}
} // namespace nam::activations
