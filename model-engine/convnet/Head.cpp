/*
 * Holds and applies the dense output map of a ConvNet. The constructor reads the weight row by row
 * and then the bias from the cursor, and process multiplies the input columns by the weight and
 * adds the bias through the shared matrix kernel.
 */
#include "convnet/Head.h"

#include "layers/MatrixKernels.h"

namespace nam::convnet
{
Head::Head(int channels, int outChannels, WeightCursor& weights) : weight(outChannels, channels), bias(outChannels)
{
    for (int o = 0; o < outChannels; ++o)
        for (int k = 0; k < channels; ++k)
            weight(o, k) = weights.next();
    for (int o = 0; o < outChannels; ++o)
        bias(o) = weights.next();
}

void Head::process(const Eigen::MatrixXf& input, Eigen::MatrixXf& output, int numFrames) const noexcept
{
    const kernels::Source source{input.data(), (long) input.rows(), (int) weight.cols()};
    kernels::multiplySources(output.data(), (long) output.rows(), (int) weight.rows(), weight.data(), &source, 1,
                             numFrames, bias.data(), nullptr, 0);
}

} // namespace nam::convnet
