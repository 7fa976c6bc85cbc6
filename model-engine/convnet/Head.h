#pragma once

#include "core/WeightCursor.h"

#include <Eigen/Dense>
#include <vector>

namespace nam::convnet
{
/// The linear map from the last block's channels to the output channels:
/// output = weight (outChannels x channels) * input + bias (outChannels), per frame.
class Head
{
public:
    Head() = default;
    /// Reads the weight row by row, then the bias (outChannels x (channels + 1) values).
    Head(int channels, int outChannels, WeightCursor& weights);

    /// Writes columns 0..numFrames-1 of output (outChannels rows) from those of input
    /// (channels rows). Both are sized by the caller; allocates nothing.
    void process(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, int numFrames) const noexcept;

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf bias;
};

} // namespace nam::convnet
