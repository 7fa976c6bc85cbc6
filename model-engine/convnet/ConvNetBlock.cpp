/*
 * Builds and runs one ConvNet block. setWeights sizes the convolution and reads its weights from
 * the shared cursor, and setMaxBufferSize sizes the output. process copies the convolution result
 * into output, then applies batch norm and the activation in place.
 */
#include "convnet/ConvNetBlock.h"

namespace nam::convnet
{
void ConvNetBlock::setWeights(int inChannels, int outChannels, int dilation, bool batchNormFlag,
                              const activations::ActivationConfig& activationConfig, int groups, WeightCursor& weights)
{
    // Kernel size 2, with the conv bias on only when batch norm is off, so the cursor reads either
    // the conv bias or the batch norm values after the taps, never both.
    conv.setSize(inChannels, outChannels, 2, !batchNormFlag, dilation, groups);
    conv.setWeights(weights);
    batchNormOn = batchNormFlag;
    if (batchNormOn)
        batchNorm = BatchNorm(outChannels, weights);
    activation = activations::createActivation(activationConfig);
}

void ConvNetBlock::setMaxBufferSize(int maxFrames)
{
    conv.setMaxBufferSize(maxFrames);
    output = Eigen::MatrixXf::Zero(conv.getOutChannels(), maxFrames);
}

void ConvNetBlock::process(const Eigen::MatrixXf& input, int numFrames) noexcept
{
    conv.process(input, numFrames);
    output.leftCols(numFrames) = conv.getOutput().leftCols(numFrames);
    if (batchNormOn)
        batchNorm.process(output, numFrames);
    // Leading whole columns of a column-major matrix are one contiguous run.
    activation->apply(output.data(), (long) output.rows() * numFrames);
}

} // namespace nam::convnet
