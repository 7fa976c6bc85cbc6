/*
 * Modulates a dim-row signal by the condition. A 1x1 convolution with bias of the condition yields
 * dim scale rows, then dim shift rows when shift is set. setMaxBufferSize must run before process,
 * which writes the result to output, or processInPlace, which writes it over x.
 */
#include "wavenet/FiLM.h"

namespace nam::wavenet
{
// Example: dim 8 with a shift gives a convolution of 16 output rows: rows 0 to 7 are the scale and
// rows 8 to 15 the shift.
FiLM::FiLM(int conditionSize, int dimension, bool withShift, int groups)
    : conv(conditionSize, (withShift ? 2 : 1) * dimension, true, groups), dim(dimension), shift(withShift)
{
}

void FiLM::setMaxBufferSize(int maxFrames)
{
    conv.setMaxBufferSize(maxFrames);
    output = Eigen::MatrixXf::Zero(dim, maxFrames);
}

void FiLM::process(const Eigen::Ref<const Eigen::MatrixXf>& x, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                   int numFrames) noexcept
{
    // The convolution result p holds the scale rows on top and any shift rows below.
    conv.process(condition, numFrames);
    const auto& p = conv.getOutput();
    auto y = output.leftCols(numFrames);
    // Example: x = 3, scale 2, shift -1 gives 3 x 2 - 1 = 5.
    y.array() = x.leftCols(numFrames).array() * p.topLeftCorner(dim, numFrames).array();
    if (shift)
        y.array() += p.block(dim, 0, dim, numFrames).array();
}

void FiLM::processInPlace(Eigen::Ref<Eigen::MatrixXf> x, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                          int numFrames) noexcept
{
    // Element-wise, so writing straight back gives what computing into the output and copying
    // back would.
    conv.process(condition, numFrames);
    const auto& p = conv.getOutput();
    auto y = x.leftCols(numFrames);
    y.array() *= p.topLeftCorner(dim, numFrames).array();
    if (shift)
        y.array() += p.block(dim, 0, dim, numFrames).array();
}

} // namespace nam::wavenet
