#pragma once

#include "activations/Activation.h"
#include "activations/ActivationConfig.h"
#include "convnet/BatchNorm.h"
#include "layers/Conv1D.h"

#include <Eigen/Dense>
#include <memory>
#include <vector>

namespace nam::convnet
{
/// One ConvNet block: a dilated causal convolution of kernel size 2, an optional batch
/// normalisation (then the convolution has no bias) and an activation, applied in place.
class ConvNetBlock
{
public:
    /// Sizes the convolution and reads, from `weights` on: the taps, then either the conv bias
    /// (outChannels values) or the batch norm (4 outChannels + 1 values).
    void setWeights(int inChannels, int outChannels, int dilation, bool batchNorm,
                    const activations::ActivationConfig& activation, int groups, WeightCursor& weights);

    /// Sizes the history and the output for blocks of up to maxFrames and clears the history.
    void setMaxBufferSize(int maxFrames);

    /// input: inChannels rows, at least numFrames columns (numFrames <= maxFrames).
    /// Writes output columns 0..numFrames-1. Allocates nothing.
    void process(const Eigen::MatrixXf& input, int numFrames) noexcept;

    /// outChannels x maxFrames; the first numFrames columns hold the last result.
    const Eigen::MatrixXf& getOutputMatrix() const noexcept { return output; }
    auto getOutput(int numFrames) const noexcept { return output.leftCols(numFrames); }
    int getOutChannels() const noexcept { return conv.getOutChannels(); }

private:
    Conv1D conv;
    BatchNorm batchNorm;
    bool batchNormOn = false;
    std::shared_ptr<activations::Activation> activation;
    Eigen::MatrixXf output;
};

} // namespace nam::convnet
