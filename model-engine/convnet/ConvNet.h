#pragma once

#include "activations/Activation.h"
#include "activations/ActivationConfig.h"
#include "convnet/ConvNetBlock.h"
#include "convnet/Head.h"
#include "core/Buffer.h"

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::convnet
{
/// A chain of dilated convolution blocks of kernel size 2 and a linear head.
///
/// Block 0 maps the input channels to `channels`, every later block `channels` to `channels`;
/// the head maps `channels` to the output channels. Each block's history lives in its
/// convolution; the receptive field of the Buffer part is the largest dilation.
class ConvNet : public Buffer
{
public:
    /// Floats the weights and histories of all blocks may hold together (prepared for the
    /// runtime's blocks); with the bounds on channels and dilations (limits::kMaxChannels,
    /// kMaxReceptiveField) it keeps a damaged file from asking for unbounded memory.
    static constexpr int64_t kMaxStateFloats = int64_t(1) << 26;

    /// Weights in file order: per block the taps (Conv1D order) and the conv bias, or without
    /// the bias the batch norm (means, variances, weights, biases, epsilon); then the head
    /// weight row by row and its bias. The list must hold exactly that many values.
    /// Throws std::runtime_error on a bad size, groups that do not divide the channels, or
    /// a wrong count; all are checked before anything is sized from the file.
    ConvNet(int inChannels, int outChannels, int channels, const std::vector<int>& dilations, bool batchNorm,
            const activations::ActivationConfig& activation, int groups, const std::vector<float>& weights,
            double expectedSampleRate);

    /// The constructor's checks on the configuration and the list's length; returns the largest
    /// dilation.
    static int checkConfiguration(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                                  bool batchNorm, int groups, size_t weightCount);
    /// Adds to cost what a model of this configuration (passing checkConfiguration) holds once
    /// prepared for blocks of up to maxFrames frames, its work per sample, warm-up and channels.
    static void addCost(ModelCost& cost, int inChannels, int outChannels, int channels,
                        const std::vector<int>& dilations, bool batchNorm,
                        const activations::ActivationConfig& activation, int groups, int maxFrames);

    /// numFrames up to the maximum block size (a longer block is run in pieces; a model never
    /// sized by setMaxBlockSize or reset outputs silence). Allocates nothing.
    void process(float** input, float** output, int numFrames) noexcept override;
    /// 1 + the sum of the dilations: every block's history is filled with the response to silence.
    int getWarmUpSampleCount() const noexcept override { return warmUpCount; }
    /// Sizes and clears every block's history and output.
    void setMaxBlockSize(int maxBlockSize) override;

private:
    static int checkSizes(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                          bool batchNorm, int groups);

    void processBlock(float** input, float** output, int numFrames) noexcept;

    std::vector<ConvNetBlock> blocks;
    Eigen::MatrixXf blockInput;
    Eigen::MatrixXf headOutput;
    Head head;
    int warmUpCount = 0;
    std::vector<float*> pieceInput, pieceOutput;
};

} // namespace nam::convnet
