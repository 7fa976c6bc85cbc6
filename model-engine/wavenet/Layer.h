#pragma once

#include "activations/Activation.h"
#include "core/WeightCursor.h"
#include "layers/Conv1D.h"
#include "layers/Conv1x1.h"
#include "wavenet/BlendingActivation.h"
#include "wavenet/FiLM.h"
#include "wavenet/GatingActivation.h"
#include "wavenet/LayerArrayParams.h"

#include <Eigen/Dense>
#include <array>
#include <memory>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::wavenet
{
/// One WaveNet layer. With C channels, B bottleneck, S condition rows, G = 2 for a gated or
/// blended layer (else 1) and W the head width:
///   z = conv(X) + mixin(cond)               (G x B rows, with the optional FiLM points)
///   A = activation of z                      (B rows)
///   output = X + layer1x1(A), or X           (C rows)
///   head output = head1x1(A), A or z         (W rows)
class Layer
{
public:
    /// The per-layer parameters are those of layer index of params. Throws the convolutions'
    /// errors and std::invalid_argument for an inconsistent layer 1x1, head 1x1 or gating.
    Layer(const LayerArrayParams& params, int index);

    /// conv, input mixin, layer 1x1, head 1x1, then each existing FiLM in point order.
    void setWeights(WeightCursor& weights);
    /// Sizes every buffer for blocks of up to maxFrames and clears the history and outputs.
    void setMaxBufferSize(int maxFrames);

    /// Adds to cost what layer index of params holds once sized for maxFrames frames (the layer
    /// object itself is its array's), and its work per sample. The sizes must have passed
    /// WaveNet::countWeights.
    static void addCost(ModelCost& cost, const LayerArrayParams& params, int index, int maxFrames);
    /// input: C rows, condition: S rows, at least numFrames columns each (views, not
    /// expressions); 1 <= numFrames <= the size last set.
    void process(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                 int numFrames) noexcept;
    /// process, then headSum (W rows) += the head output over the first numFrames columns; for a
    /// plain Tanh layer the activation and the sum ride on the product's last pass. With an
    /// outputSlot (C rows, column stride C, not overlapping input) the output goes there instead
    /// of getOutput().
    void processAccumulating(const Eigen::Ref<const Eigen::MatrixXf>& input,
                             const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames,
                             Eigen::MatrixXf& headSum, float* outputSlot = nullptr) noexcept;
    /// Where the previous layer may write this layer's next input (C rows, column stride C) so
    /// that it is not copied into the history, or null when the history takes something else
    /// (a FiLM before the convolution). Valid until this layer processes numFrames frames.
    float* inputSlot(int numFrames) noexcept { return film(convPre) ? nullptr : conv.inputSlot(numFrames); }

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    /// W rows; its first numFrames columns hold the last block's head output.
    const Eigen::MatrixXf& getHeadOutput() const noexcept { return headOutputIsZ ? z : headOutput; }

    long getLookback() const noexcept { return conv.getLookback(); }
    const Conv1D& getConv() const noexcept { return conv; }

private:
    FiLM* film(FiLMPoint point) const noexcept { return films[(size_t) point].get(); }
    // z = conv(input) + mixin(condition) with the FiLM points around them, as separate products.
    void processSeparately(const Eigen::Ref<const Eigen::MatrixXf>& input,
                           const Eigen::Ref<const Eigen::MatrixXf>& condition, int numFrames) noexcept;
    void run(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
             int numFrames, Eigen::MatrixXf* headSum, float* outputSlot) noexcept;
    // Activation (unless already applied), layer 1x1, head output and residual from z; the
    // residual into outputSlot when not null, else into output.
    void finish(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                int numFrames, bool activated, float* outputSlot) noexcept;

    Conv1D conv;
    Conv1x1 inputMixin;
    std::unique_ptr<Conv1x1> layer1x1;
    std::unique_ptr<Conv1x1> head1x1;
    Eigen::MatrixXf z;
    Eigen::MatrixXf output;
    Eigen::MatrixXf headOutput;
    std::shared_ptr<activations::Activation> activation;
    GatingMode gatingMode;
    int bottleneck;
    bool headOutputIsZ;
    std::unique_ptr<GatingActivation> gating;
    std::unique_ptr<BlendingActivation> blending;
    std::array<std::unique_ptr<FiLM>, numFiLMPoints> films;

    // Without FiLM between them, conv and input mixin run as one product into z:
    // [conv taps | mixin] with the conv's bias.
    bool fusedProduct = false;
    bool tanhInProduct = false; // a plain Tanh layer: activation applied as the product is stored
    Eigen::MatrixXf fusedWeight;
    std::vector<kernels::Source> fusedSources;
};

} // namespace nam::wavenet
