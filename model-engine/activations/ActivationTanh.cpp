#include "activations/ActivationTanh.h"

namespace nam::activations
{
void ActivationTanh::apply(float* data, long count) const noexcept
{
    // Eigen's packet tanh is a clamped rational approximation (a few ulp): std::tanh per value
    // would cost more than every matrix product of a WaveNet layer together.
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x.tanh();
}

} // namespace nam::activations
