#include "convnet/Head.h"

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
    output.leftCols(numFrames).noalias() = weight * input.leftCols(numFrames);
    output.leftCols(numFrames).colwise() += bias;
}

} // namespace nam::convnet
