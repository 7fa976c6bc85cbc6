#pragma once

#include "core/DSP.h"
#include "wavenet/LayerArray.h"
#include "wavenet/LayerArrayParams.h"
#include "wavenet/PostStackHead.h"

#include <Eigen/Dense>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::wavenet
{
/// A chain of layer arrays with an optional conditioning model and post-stack head.
///
/// Array 0 reads the model input; array i > 0 reads array i - 1's residual output and starts its
/// head sum from array i - 1's head output. The last array's head output times head_scale (the
/// last value of the weight list) is the model output, or the post-stack head's input.
class WaveNet : public DSP
{
public:
    /// Checks every size and dimension agreement and the weight count before any layer is
    /// allocated, then builds the model and reads the weights. Throws std::runtime_error or
    /// std::invalid_argument naming the problem (weight count: "Weight mismatch: provided N
    /// weights, but the model expects more." / "Weight mismatch: assigned M weights, but N were
    /// provided."). The configuration's head_scale is not used: the weights supply the scale.
    WaveNet(int inChannels, const std::vector<LayerArrayParams>& layerArrays, float headScale, bool withHead,
            std::optional<HeadConfig> head, std::vector<float> weights, std::unique_ptr<DSP> conditionDSP,
            double expectedSampleRate);
    ~WaveNet() override;

    void process(float** input, float** output, int numFrames) override;
    int getWarmUpSampleCount() const override { return warmUpSamples; }
    void setWarmUpOnReset(bool warmUpOnReset) override;
    void setMaxBlockSize(int maxBlockSize) override;

    /// Runs the conditioning model (or copies the input) into the condition output.
    virtual void processCondition(int numFrames);
    /// Copies numFrames frames of every input channel into the condition input.
    virtual void setConditionArray(float** input, int numFrames);
    virtual int getConditionChannels() const { return getInputChannels(); }

    float getHeadScale() const noexcept { return headScale; }
    /// Number of weights a configuration takes (checked 64-bit arithmetic); throws for sizes out
    /// of range and for group counts that do not divide their widths.
    static long long countWeights(const std::vector<LayerArrayParams>& layerArrays,
                                  const std::optional<HeadConfig>& head);
    /// A conditioning model's channel counts.
    struct ChannelCounts
    {
        int in, out;
    };
    /// The constructor's checks, for a conditioning model of condition's channel counts (none
    /// without one) and a list of weightCount weights: throws as the constructor does.
    static void checkConfiguration(int inChannels, const std::vector<LayerArrayParams>& layerArrays, bool withHead,
                                   const std::optional<HeadConfig>& head, const std::optional<ChannelCounts>& condition,
                                   std::size_t weightCount);
    /// Adds to cost what a model of this configuration holds once sized for maxFrames frames,
    /// its work per sample, warm-up and channels. condition is the cost of its conditioning model,
    /// already added to cost, or null. The configuration must pass checkConfiguration.
    static void addCost(ModelCost& cost, int inChannels, const std::vector<LayerArrayParams>& layerArrays,
                        const std::optional<HeadConfig>& head, const ModelCost* condition, int maxFrames);

private:
    void setWeights(const std::vector<float>& weights);
    void processBlock(float** input, float** output, int numFrames) noexcept;

    Eigen::MatrixXf conditionInput;
    Eigen::MatrixXf conditionOutput;
    std::unique_ptr<DSP> conditionModel;
    std::vector<std::vector<float>> conditioningInputs;
    std::vector<std::vector<float>> conditioningOutputs;
    std::vector<float*> conditioningInputPointers;
    std::vector<float*> conditioningOutputPointers;
    std::vector<LayerArray> layerArrays;
    float headScale = 0.0f;
    std::unique_ptr<PostStackHead> postStackHead;
    Eigen::MatrixXf headInput;
    int warmUpSamples = 0;
    std::vector<float*> chunkInputs, chunkOutputs; // a longer block than sized for, in pieces
};

} // namespace nam::wavenet
