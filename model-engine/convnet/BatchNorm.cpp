/*
 * Folds a trained batch normalisation into one scale and offset per channel at load time, so
 * processing costs one multiply and one add per value.
 */
#include "convnet/BatchNorm.h"

#include <cmath>

namespace nam::convnet
{
BatchNorm::BatchNorm(int channels, WeightCursor& weights) : scale(channels), offset(channels)
{
    // One read of 4C+1 floats in file order, with epsilon last.
    std::vector<float> values(4 * (size_t) channels + 1);
    weights.read(values.data(), values.size());
    const float* mean = values.data();
    const float* variance = mean + channels;
    const float* weight = variance + channels;
    const float* bias = weight + channels;
    const float epsilon = bias[channels];
    for (int c = 0; c < channels; ++c)
    {
        // For example, weight 2, variance 3, epsilon 1, mean 1 and bias 0 give scale 2/sqrt(4) = 1
        // and offset 0 - 1 = -1.
        scale(c) = weight[c] / std::sqrt(epsilon + variance[c]);
        offset(c) = bias[c] - mean[c] * scale(c);
    }
}

void BatchNorm::process(Eigen::MatrixXf& x, int numFrames) const noexcept
{
    // Columns past numFrames are left untouched.
    auto block = x.leftCols(numFrames).array();
    block.colwise() *= scale.array();
    block.colwise() += offset.array();
}

} // namespace nam::convnet
