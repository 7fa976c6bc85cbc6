#pragma once

#include "core/WeightCursor.h"
#include "layers/Conv1D.h"
#include "layers/Conv1x1.h"
#include "wavenet/Layer.h"
#include "wavenet/LayerArrayParams.h"

#include <Eigen/Dense>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::wavenet
{
/// A chain of layers: input (input_size rows) -> rechannel (C rows) -> layers; the layers'
/// head outputs are summed into the head accumulator (W rows), which the head rechannel
/// convolution maps to head_size rows.
class LayerArray
{
public:
    explicit LayerArray(const LayerArrayParams& params);

    /// Rechannel, the layers in order, head rechannel.
    void setWeights(WeightCursor& weights);
    void setMaxBufferSize(int maxFrames);

    /// Adds to cost what an array of params holds once sized for maxFrames frames (the array
    /// object itself is its model's), and its work per sample. The sizes must have passed
    /// WaveNet::countWeights.
    static void addCost(ModelCost& cost, const LayerArrayParams& params, int maxFrames);
    /// input: input_size rows, condition: S rows. Before the call the caller writes the first
    /// numFrames columns of the head accumulator (zeros, or the previous array's head output).
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                 int numFrames) noexcept;

    /// Sum over the layers of (kernel size - 1) x dilation, plus the head rechannel's.
    long getReceptiveField() const noexcept;

    const Eigen::MatrixXf& getLayerOutput() const noexcept { return layerOutput; }
    Eigen::MatrixXf& getHeadAccumulator() noexcept { return headAccumulator; }
    const Eigen::MatrixXf& getHeadOutput() const noexcept { return headRechannel.getOutput(); }
    int getHeadWidth() const noexcept { return headWidth; }

private:
    Conv1x1 rechannel;
    std::vector<Layer> layers;
    Eigen::MatrixXf layerOutput;
    Eigen::MatrixXf headAccumulator;
    Conv1D headRechannel;
    int headWidth;
};

} // namespace nam::wavenet
