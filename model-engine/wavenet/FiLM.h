#pragma once

#include "core/WeightCursor.h"
#include "layers/Conv1x1.h"

#include <Eigen/Dense>

namespace nam::wavenet
{
/// Feature-wise affine modulation of a dim-row signal by the condition:
/// y = x * scale(c) (+ shift(c)), with [scale; shift] = a 1x1 convolution (with bias) of the
/// condition, scale rows first.
class FiLM
{
public:
    /// Throws what Conv1x1 throws for the S -> (shift ? 2 : 1) x dim convolution.
    FiLM(int conditionSize, int dim, bool shift, int groups);

    void setWeights(WeightCursor& weights) { conv.setWeights(weights); }
    void setMaxBufferSize(int maxFrames);

    /// x: dim rows, condition: S rows, both at least numFrames columns. Writes getOutput().
    void process(const Eigen::Ref<const Eigen::MatrixXf>& x, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                 int numFrames) noexcept;
    /// The same result written back over the first numFrames columns of x.
    void processInPlace(Eigen::Ref<Eigen::MatrixXf> x, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                        int numFrames) noexcept;

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    int getDim() const noexcept { return dim; }
    bool hasShift() const noexcept { return shift; }
    long getWeightCount() const noexcept { return conv.getWeightCount(); }

private:
    Conv1x1 conv;
    Eigen::MatrixXf output;
    int dim;
    bool shift;
};

} // namespace nam::wavenet
