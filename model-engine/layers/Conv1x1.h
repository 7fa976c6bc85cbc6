#pragma once

#include "core/WeightCursor.h"

#include <Eigen/Dense>

namespace nam
{
class ModelCost;

/// Pointwise convolution: output (out x n) = weight (out x in) * input (in x n) + bias.
///
/// Grouped layers keep a block-diagonal weight (zeros outside the groups' blocks); a layer with
/// groups = in = out is depthwise and scales each channel by its own weight. Lifecycle:
/// construct -> setWeights (once) -> setMaxBufferSize (from the model's setMaxBlockSize) ->
/// process per block.
class Conv1x1
{
public:
    /// Throws std::invalid_argument for non-positive or absurd sizes or groups, and
    /// std::runtime_error "in_channels (a) must be divisible by numGroups (g)" or
    /// "out_channels (b) must be divisible by numGroups (g)".
    Conv1x1(int inChannels, int outChannels, bool bias, int groups);

    /// Reads, group by group, each group's output rows row by row (input columns within the group
    /// in order), or one value per channel when depthwise; then out bias values.
    void setWeights(WeightCursor& weights);
    /// Sizes the output to out x maxFrames; storage is kept when the element count is unchanged
    /// and values are not cleared.
    void setMaxBufferSize(int maxFrames);

    /// How a layer is run, for its cost: process, processAdding, or not at all (its weights are
    /// used by a caller's own product).
    enum class Use
    {
        process,
        processAdding,
        none,
    };

    /// Adds to cost what a layer of these sizes (as the constructor takes them) holds once sized
    /// for maxFrames frames, and its work per sample when run as `use` says.
    static void addCost(ModelCost& cost, int inChannels, int outChannels, bool bias, int groups, int maxFrames,
                        Use use = Use::process);

    /// input: in rows, at least numFrames columns (a block with its own column stride is fine,
    /// as long as it is a view: an expression would be evaluated into a temporary).
    /// Writes the first numFrames columns of the output; 0 <= numFrames <= the size last set.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept;

    /// destination = this layer's result for input, plus addend (both out rows, at least
    /// numFrames columns), written straight to destination; getOutput() is left as it was.
    void processAdding(Eigen::Ref<Eigen::MatrixXf> destination, const Eigen::Ref<const Eigen::MatrixXf>& input,
                       const Eigen::Ref<const Eigen::MatrixXf>& addend, int numFrames) noexcept;

    Eigen::MatrixXf& getOutput() noexcept { return output; }
    const Eigen::MatrixXf& getOutput() const noexcept { return output; }

    int getInChannels() const noexcept { return depthwise ? depthwiseChannels : (int) weight.cols(); }
    int getOutChannels() const noexcept { return depthwise ? depthwiseChannels : (int) weight.rows(); }
    int getGroups() const noexcept { return groups; }
    bool isDepthwise() const noexcept { return depthwise; }
    bool hasBias() const noexcept { return doBias; }
    /// Number of values setWeights reads.
    long getWeightCount() const noexcept;

    const Eigen::MatrixXf& getWeight() const noexcept { return weight; }
    const Eigen::VectorXf& getDepthwiseWeight() const noexcept { return depthwiseWeight; }
    const Eigen::VectorXf& getBias() const noexcept { return bias; }

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf depthwiseWeight;
    bool depthwise = false;
    int depthwiseChannels = 0;
    Eigen::VectorXf bias;
    int groups = 1;
    Eigen::MatrixXf output;
    bool doBias = false;
};

} // namespace nam
