#pragma once

#include "core/WeightCursor.h"

#include <Eigen/Dense>
#include <vector>

namespace nam::convnet
{
/// The per-channel affine form of a trained batch normalisation: x -> x * scale(c) + offset(c).
class BatchNorm
{
public:
    BatchNorm() = default;
    /// Reads C running means, C running variances, C weights, C biases and one epsilon
    /// (4C + 1 values).
    BatchNorm(int channels, WeightCursor& weights);

    /// Applies the map in place to columns 0..numFrames-1 of x (C rows).
    void process(Eigen::MatrixXf& x, int numFrames) const noexcept;

    const Eigen::VectorXf& getScale() const noexcept { return scale; }
    const Eigen::VectorXf& getOffset() const noexcept { return offset; }

private:
    Eigen::VectorXf scale;
    Eigen::VectorXf offset;
};

} // namespace nam::convnet
