#include "convnet/BatchNorm.h"

#include <cmath>

namespace nam::convnet
{
BatchNorm::BatchNorm(int channels, std::vector<float>::const_iterator& weights) : scale(channels), offset(channels)
{
    const auto mean = weights;
    const auto variance = mean + channels;
    const auto weight = variance + channels;
    const auto bias = weight + channels;
    const float epsilon = *(bias + channels);
    for (int c = 0; c < channels; ++c)
    {
        scale(c) = weight[c] / std::sqrt(epsilon + variance[c]);
        offset(c) = bias[c] - mean[c] * scale(c);
    }
    weights = bias + channels + 1;
}

void BatchNorm::process(Eigen::MatrixXf& x, int numFrames) const noexcept
{
    auto block = x.leftCols(numFrames).array();
    block.colwise() *= scale.array();
    block.colwise() += offset.array();
}

} // namespace nam::convnet
