/*
 * Runs one layer array over a block of frames. The input is first mapped to C rows by a 1x1
 * rechannel without bias. The layers then run in order, each adding its head output into the
 * shared head accumulator, and the head rechannel convolves that accumulator. Construction,
 * setWeights and setMaxBufferSize must all come before process. Before each process call the
 * caller writes the accumulator's first n columns. addCost follows the allocations of the
 * constructor and setMaxBufferSize.
 */
#include "wavenet/LayerArray.h"

#include "core/ModelCost.h"

namespace nam::wavenet
{
LayerArray::LayerArray(const LayerArrayParams& p)
    : rechannel(p.inputSize, p.channels, false, 1), headWidth(p.headWidth())
{
    headRechannel.setSize(headWidth, p.headSize, p.headKernelSize, p.headBias, p.headDilation, 1);
    // numLayers is dilations.size(), so this reserves exactly one entry per layer that the loop
    // constructs.
    layers.reserve(p.dilations.size());
    for (int i = 0; i < p.numLayers(); ++i)
        layers.emplace_back(p, i);
}

void LayerArray::addCost(ModelCost& cost, const LayerArrayParams& p, int maxFrames)
{
    // As the constructor and setMaxBufferSize allocate.
    const double M = maxFrames, C = p.channels, W = p.headWidth();
    Conv1x1::addCost(cost, p.inputSize, p.channels, false, 1, maxFrames);
    cost.holdBytes((double) p.numLayers() * sizeof(Layer), ModelCost::building);
    for (int i = 0; i < p.numLayers(); ++i)
        Layer::addCost(cost, p, i, maxFrames);
    cost.holdFloats(C * M, ModelCost::preparing); // layer output
    cost.holdFloats(W * M, ModelCost::preparing); // head accumulator
    Conv1D::addCost(cost, p.headWidth(), p.headSize, p.headKernelSize, p.headBias, p.headDilation, 1, maxFrames);
    cost.addPass(C, 1.0, 1.0); // the last layer's output kept
    cost.addPass(W, 1.0, 1.0); // the head accumulator set (cleared, or the previous array's head)
    cost.addLayerCalls(1.0);
}

void LayerArray::setWeights(WeightCursor& weights)
{
    rechannel.setWeights(weights);
    for (auto& layer : layers)
        layer.setWeights(weights);
    headRechannel.setWeights(weights);
}

void LayerArray::setMaxBufferSize(int maxFrames)
{
    rechannel.setMaxBufferSize(maxFrames);
    headRechannel.setMaxBufferSize(maxFrames);
    for (auto& layer : layers)
        layer.setMaxBufferSize(maxFrames);
    // Both buffers start zeroed for the largest block; process only ever touches their first n
    // columns.
    layerOutput = Eigen::MatrixXf::Zero(rechannel.getOutChannels(), maxFrames);
    headAccumulator = Eigen::MatrixXf::Zero(headWidth, maxFrames);
}

void LayerArray::process(const Eigen::Ref<const Eigen::MatrixXf>& input,
                         const Eigen::Ref<const Eigen::MatrixXf>& condition, int n) noexcept
{
    rechannel.process(input, n);
    const Eigen::Index C = rechannel.getOutChannels();
    // Each layer writes its output straight into the next one's history, which is where that
    // layer would otherwise copy it.
    const float* layerInput = rechannel.getOutput().data();
    for (size_t i = 0; i < layers.size(); ++i)
    {
        // The next layer's slot is fetched before this layer runs, because it stays valid only
        // until that next layer processes. The last layer has no successor, so it gets null and
        // writes into its own output.
        float* slot = i + 1 < layers.size() ? layers[i + 1].inputSlot(n) : nullptr;
        layers[i].processAccumulating(Eigen::Map<const Eigen::MatrixXf>(layerInput, C, n), condition, n,
                                      headAccumulator, slot);
        // The output of layer i is C x n with column stride C, wherever it was written, which is
        // what the Map on the next pass assumes.
        layerInput = slot ? slot : layers[i].getOutput().data();
    }
    // The last layer's output is copied into layerOutput, which getLayerOutput exposes to the
    // following array.
    layerOutput.leftCols(n) = Eigen::Map<const Eigen::MatrixXf>(layerInput, C, n);
    headRechannel.process(headAccumulator, n);
}

long LayerArray::getReceptiveField() const noexcept
{
    // Example: two layers of kernel 3 with dilations 1 and 2 look back 2 + 4 = 6 frames, to which
    // a head rechannel of kernel 1 adds nothing.
    long sum = headRechannel.getLookback();
    for (const auto& layer : layers)
        sum += layer.getLookback();
    return sum;
}

} // namespace nam::wavenet
