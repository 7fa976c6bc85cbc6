#pragma once

#include "core/WeightCursor.h"
#include "layers/MatrixKernels.h"
#include "layers/RingBuffer.h"

#include <Eigen/Dense>
#include <vector>

namespace nam
{
class ModelCost;

/// Dilated causal convolution with its own input history.
///
/// Output frame m = bias + sum over taps k of W_k * x(m - (kernelSize - 1 - k) x dilation), where
/// frames before the first block (or before the last setMaxBufferSize) are zero. Tap
/// kernelSize - 1 multiplies the current frame.
///
/// The general form keeps all taps side by side in one out x (kernelSize x in) matrix so that a
/// block is one product of the kernels over the shifted views of the history, which needs no work
/// buffer of any size (the block never allocates); grouped layers keep zeros outside
/// the diagonal group blocks. groups = in = out selects the depthwise form (one scale per channel
/// and tap). Lifecycle: setSize -> setWeights -> setMaxBufferSize -> process per block.
class Conv1D
{
public:
    /// Throws std::runtime_error "in_channels (a) must be divisible by numGroups (g)" or
    /// "out_channels (b) must be divisible by numGroups (g)", and std::invalid_argument for
    /// non-positive or absurd sizes (channels, groups, kernel size, dilation, or a lookback
    /// (kernelSize - 1) x dilation above the layer limit). A refused call changes nothing.
    void setSize(int inChannels, int outChannels, int kernelSize, bool doBias, int dilation, int groups);
    /// Reads group by group, output row by output row, input column by input column, tap by tap
    /// (oldest tap first); channel by channel, tap by tap when depthwise; then the bias.
    void setWeights(WeightCursor& weights);
    /// Sizes the history and the output for blocks of up to maximumBufferSize frames and clears
    /// both (earlier input counts as silence). Throws std::invalid_argument when out of range.
    void setMaxBufferSize(int maximumBufferSize);

    /// Adds to cost what a layer of these sizes (as setSize takes them) holds once sized for
    /// maximumBufferSize frames, and its work: process, or with ownProduct false only writeTaps
    /// and advance (the caller counts the product that reads the taps); inputInPlace when the
    /// producer writes the input into the history itself (writeSlot).
    static void addCost(ModelCost& cost, int inChannels, int outChannels, int kernelSize, bool doBias, int dilation,
                        int groups, int maximumBufferSize, bool ownProduct = true, bool inputInPlace = false);

    /// input: in rows, at least numFrames columns (a view, not an expression);
    /// 1 <= numFrames <= the maximum buffer size. Writes the first numFrames output columns.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept;

    /// For a caller that folds further inputs into the same product (a WaveNet layer adds its
    /// condition mixin): writes the block into the history and returns the kernelSize views of
    /// the shifted history, oldest tap first, which stay valid until advance(numFrames).
    /// General form only; weight columns k x in .. k x in + in - 1 multiply view k.
    const kernels::Source* writeTaps(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept;
    void advance(int numFrames) noexcept { inputBuffer.advance(numFrames); }
    /// Where the next block's input goes in the history (in rows, column stride in), for a
    /// producer that writes it there itself: process or writeTaps with that block then copy
    /// nothing. Valid until the block is processed; 1 <= numFrames <= the maximum buffer size.
    float* inputSlot(int numFrames) noexcept { return inputBuffer.writeSlot(numFrames); }
    /// out x (kernelSize x in), tap k in columns k x in onward (empty when depthwise).
    const Eigen::MatrixXf& getWeight() const noexcept { return weight; }
    const Eigen::VectorXf& getBias() const noexcept { return bias; }

    Eigen::MatrixXf& getOutput() noexcept { return output; }
    const Eigen::MatrixXf& getOutput() const noexcept { return output; }

    int getInChannels() const noexcept { return inChannels; }
    int getOutChannels() const noexcept { return outChannels; }
    int getKernelSize() const noexcept { return kernelSize; }
    int getDilation() const noexcept { return dilation; }
    int getGroups() const noexcept { return numGroups; }
    bool isDepthwise() const noexcept { return depthwise; }
    bool hasBias() const noexcept { return bias.size() > 0; }
    /// (kernelSize - 1) x dilation + 1 frames (1 before setSize).
    long getReceptiveField() const noexcept { return (long) getLookback() + 1; }
    int getLookback() const noexcept { return kernelSize > 0 ? (kernelSize - 1) * dilation : 0; }
    /// Number of values setWeights reads.
    long getWeightCount() const noexcept;
    /// Tap k as an out x in matrix (general form) or channels-vector (depthwise), for tests.
    Eigen::MatrixXf getTap(int k) const;

private:
    Eigen::MatrixXf weight;          // out x (kernelSize x in), tap k in columns k*in .. k*in+in-1
    Eigen::MatrixXf depthwiseWeight; // channels x kernelSize, column k is tap k
    bool depthwise = false;
    Eigen::VectorXf bias;
    int inChannels = 0;
    int outChannels = 0;
    int kernelSize = 0;
    int dilation = 1;
    int numGroups = 1;
    RingBuffer inputBuffer;
    std::vector<kernels::Source> taps; // the shifted history views, one per tap
    Eigen::MatrixXf output;
    int maxBufferSize = 0;
};

} // namespace nam
