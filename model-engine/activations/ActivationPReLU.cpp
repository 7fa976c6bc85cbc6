/*
 * Applies leaky slopes per channel in place, cycling through a shared slope list. The constructors
 * refuse a null or empty list because the run form's loop advances by the slope count and would
 * never end at zero.
 */
#include "activations/ActivationPReLU.h"

#include <stdexcept>

namespace nam::activations
{
ActivationPReLU::ActivationPReLU(std::vector<float> slopes)
    : ActivationPReLU(std::make_shared<const std::vector<float>>(std::move(slopes)))
{
}

ActivationPReLU::ActivationPReLU(std::shared_ptr<const std::vector<float>> slopes) : negativeSlopes(std::move(slopes))
{
    // The audio thread steps through the slopes by channel, starting over after the last.
    if (!negativeSlopes || negativeSlopes->empty())
        throw std::invalid_argument("PReLU needs at least one negative slope");
}

void ActivationPReLU::apply(float* data, long count) const noexcept
{
    const long slopeCount = (long) negativeSlopes->size();
    const float* slopes = negativeSlopes->data();
    // Walks the run in chunks of slopeCount, with offset i in each chunk using slope i. With
    // slopes {a, b} and count 5, values 0, 2 and 4 take a, and 1 and 3 take b.
    for (long start = 0; start < count; start += slopeCount)
    {
        const long n = count - start < slopeCount ? count - start : slopeCount;
        float* run = data + start;
        for (long i = 0; i < n; ++i)
            run[i] = run[i] > 0.0f ? run[i] : run[i] * slopes[i];
    }
}

void ActivationPReLU::apply(Eigen::MatrixXf& matrix) const noexcept
{
    // Each column restarts at slope 0, so row r uses slope r modulo the count even when rows is
    // not a multiple of it.
    const long rows = (long) matrix.rows();
    for (long c = 0; c < (long) matrix.cols(); ++c)
        apply(matrix.data() + c * rows, rows);
}

} // namespace nam::activations
