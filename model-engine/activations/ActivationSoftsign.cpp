/*
 * Views the run as an Eigen array and divides each value by its magnitude plus one, in place.
 */
#include "activations/ActivationSoftsign.h"

namespace nam::activations
{
void ActivationSoftsign::apply(float* data, long count) const noexcept
{
    Eigen::Map<Eigen::ArrayXf> x(data, count);
    x = x / (x.abs() + 1.0f);
}
} // namespace nam::activations
