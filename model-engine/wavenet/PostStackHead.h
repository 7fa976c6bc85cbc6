#pragma once

#include "activations/Activation.h"
#include "core/WeightCursor.h"
#include "layers/Conv1D.h"
#include "wavenet/LayerArrayParams.h"

#include <Eigen/Dense>
#include <memory>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::wavenet
{
/// The optional head after the layer arrays: for each convolution, its activation applied in
/// place to its input, then the convolution (in_channels -> channels -> ... -> out_channels).
class PostStackHead
{
public:
    /// Throws std::runtime_error "WaveNet Head: kernel_sizes must be non-empty",
    /// "WaveNet Head: kernel_sizes entries must be >= 1" or
    /// "WaveNet Head: unsupported activation for post-stack head", and the convolutions' errors.
    explicit PostStackHead(const HeadConfig& config);

    void setWeights(WeightCursor& weights);
    void setMaxBufferSize(int maxFrames);

    /// Adds to cost what a head of config holds once sized for maxFrames frames (the head object
    /// itself is its model's), and its work per sample. config must have passed the WaveNet's checks.
    static void addCost(ModelCost& cost, const HeadConfig& config, int maxFrames);
    /// input: in_channels rows, modified in place (the first activation is applied to it).
    void process(Eigen::MatrixXf& input, int numFrames) noexcept;

    const Eigen::MatrixXf& getOutput() const noexcept { return convs.back().getOutput(); }
    int getInChannels() const noexcept { return inChannels; }
    int getOutChannels() const noexcept { return outChannels; }
    long getReceptiveField() const noexcept;

private:
    std::vector<Conv1D> convs;
    std::vector<std::shared_ptr<activations::Activation>> activationList;
    int inChannels;
    int outChannels;
};

} // namespace nam::wavenet
