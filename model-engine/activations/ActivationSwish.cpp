/*
 * Applies SiLU in place: each of count floats becomes x / (exp(-x) + 1), computed as one Eigen
 * array expression over a map of the caller's buffer.
 */
#include "activations/ActivationSwish.h"

namespace nam::activations
{
void ActivationSwish::apply(float* data, long count) const noexcept
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x * ((-x).exp() + 1.0f).inverse();
}
} // namespace nam::activations
