#include "activations/ActivationTanh.h"

#include "kernels/KernelDispatch.h"

namespace nam::activations
{
void ActivationTanh::apply(float* data, long count) const noexcept
{
    // A rational approximation in vector registers: std::tanh per value would cost more than
    // every matrix product of a WaveNet layer together.
    kernels::active().tanhInPlace(data, count);
}

} // namespace nam::activations
