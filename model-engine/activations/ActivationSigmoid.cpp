#include "activations/ActivationSigmoid.h"

namespace nam::activations
{
void ActivationSigmoid::apply(float* data, long count) const noexcept
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = ((-x).exp() + 1.0f).inverse();
}
} // namespace nam::activations
