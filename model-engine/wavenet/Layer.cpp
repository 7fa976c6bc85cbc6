/*
 * Runs one WaveNet layer. A dilated convolution of the input plus a 1x1 mixin of the condition
 * gives z. The activation (plain, gated or blended) leaves A in the top bottleneck rows of z. A
 * feeds an optional layer1x1 added to the input as the residual output, and an optional head1x1 or
 * A itself as the head output. Optional FiLM points modulate signals along the way. setWeights
 * must precede run because it chooses the fused product, and setMaxBufferSize sizes the buffers.
 * addCost repeats these choices without building anything.
 */
#include "wavenet/Layer.h"

#include "activations/ActivationConfig.h"
#include "activations/ActivationTanh.h"
#include "core/ModelCost.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam::wavenet
{
namespace
{
// A convolution from channels to gatedRows with this layer's kernel size, dilation and input
// groups, with bias.
Conv1D makeConv(const LayerArrayParams& p, int index, int gatedRows)
{
    Conv1D conv;
    conv.setSize(p.channels, gatedRows, p.kernelSizes[(size_t) index], true, p.dilations[(size_t) index],
                 p.groupsInput);
    return conv;
}

// Gated and blended layers need two halves of z, so their convolution has twice the bottleneck
// rows.
int gateFactor(GatingMode mode)
{
    return mode == GatingMode::none ? 1 : 2;
}
} // namespace

Layer::Layer(const LayerArrayParams& p, int index)
    : conv(makeConv(p, index, gateFactor(p.gatingModes[(size_t) index]) * p.bottleneck)),
      inputMixin(p.conditionSize, gateFactor(p.gatingModes[(size_t) index]) * p.bottleneck, false, p.groupsInputMixin),
      gatingMode(p.gatingModes[(size_t) index]), bottleneck(p.bottleneck)
{
    const int C = p.channels, B = p.bottleneck, S = p.conditionSize, G = gateFactor(gatingMode);
    activation = activations::createActivation(p.activationConfigs[(size_t) index]);
    // createActivation returns null for a configuration it does not support.
    if (!activation)
        throw std::invalid_argument("WaveNet layer: unsupported activation");

    if (p.layer1x1.active)
        layer1x1 = std::make_unique<Conv1x1>(B, C, true, p.layer1x1.groups);
    else
    {
        // Without a layer1x1 the output is a plain copy of the input, and the constructor insists
        // that B and C agree.
        if (B != C)
            throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(B) +
                                        ") must equal channels (" + std::to_string(C) + ")");
        if (p.film[layer1x1Post].active)
            throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
    }
    if (p.head1x1.active)
        head1x1 = std::make_unique<Conv1x1>(B, p.head1x1.outChannels, true, p.head1x1.groups);
    else if (p.film[head1x1Post].active)
        throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");

    if (gatingMode != GatingMode::none)
    {
        auto secondary = activations::createActivation(p.secondaryActivationConfigs[(size_t) index]);
        if (!secondary)
            throw std::invalid_argument("WaveNet layer: unsupported secondary activation");
        if (gatingMode == GatingMode::gated)
            gating = std::make_unique<GatingActivation>(activation, secondary, B);
        else
            blending = std::make_unique<BlendingActivation>(activation, secondary, B);
    }
    // Recorded so run can let the fused product's tanh epilogue add z straight into the head sum.
    headOutputIsZ = !head1x1 && gatingMode == GatingMode::none;

    // Rows each FiLM point modulates; the point sized S acts on the condition itself.
    const int dims[numFiLMPoints] = {C, G * B, S, G * B, G * B, B, C, p.head1x1.outChannels};
    for (int point = 0; point < numFiLMPoints; ++point)
    {
        const FiLMParams& f = p.film[(size_t) point];
        if (!f.active || (point == layer1x1Post && !layer1x1) || (point == head1x1Post && !head1x1))
            continue;
        films[(size_t) point] = std::make_unique<FiLM>(S, dims[point], f.shift, f.groups);
    }
}

// Estimates memory and work from the parameters alone, making the same fused and tanh choices
// setWeights makes.
void Layer::addCost(ModelCost& cost, const LayerArrayParams& p, int index, int maxFrames)
{
    // As the constructor, setWeights and setMaxBufferSize allocate, and as run() and finish()
    // work.
    const auto i = (size_t) index;
    const GatingMode mode = p.gatingModes[i];
    const int C = p.channels, B = p.bottleneck, S = p.conditionSize, G = gateFactor(mode);
    const double M = maxFrames, W = p.headWidth();
    const int k = p.kernelSizes[i];
    const auto active = [&](int point)
    {
        return p.film[(size_t) point].active && !(point == layer1x1Post && !p.layer1x1.active) &&
               !(point == head1x1Post && !p.head1x1.active);
    };
    // The three flags below reproduce the fusedProduct, tanhInProduct and headOutputIsZ decisions
    // of setWeights and the constructor.
    const bool depthwise = p.groupsInput == C && C == G * B;
    const bool fused = !depthwise && !active(convPost) && !active(inputMixinPost);
    const bool tanhInProduct = fused && mode == GatingMode::none && !active(activationPre) && !active(activationPost) &&
                               p.activationConfigs[i].type == activations::ActivationType::Tanh;
    const bool headIsZ = !p.head1x1.active && mode == GatingMode::none;

    // The layer array writes each layer's output into the next one's history.
    Conv1D::addCost(cost, C, G * B, k, true, p.dilations[i], p.groupsInput, maxFrames, !fused, index > 0);
    Conv1x1::addCost(cost, S, G * B, false, p.groupsInputMixin, maxFrames,
                     fused ? Conv1x1::Use::none : Conv1x1::Use::process);
    if (fused)
    {
        // Example: k 3, C 16, S 1, G x B 32 gives 49 inputs and a 32 x 49 fused weight of 1568
        // floats.
        const double inputs = (double) k * C + S;
        cost.holdFloats((double) G * B * inputs, ModelCost::building);
        // k + 1 sources: one per tap plus the condition.
        cost.holdBytes((k + 1.0) * sizeof(kernels::Source), ModelCost::building);
        cost.addProduct(G * B, inputs, G * B * inputs);
    }
    else
        cost.addPass(G * B, 2.0, 1.0); // z = conv + mixin
    activations::addActivationCost(cost, p.activationConfigs[i], B, !tanhInProduct);
    if (p.layer1x1.active)
    {
        cost.holdBytes(sizeof(Conv1x1), ModelCost::building);
        const bool residualFused = !active(layer1x1Post);
        Conv1x1::addCost(cost, B, C, true, p.layer1x1.groups, maxFrames,
                         residualFused ? Conv1x1::Use::processAdding : Conv1x1::Use::process);
        if (!residualFused)
            cost.addPass(C, 2.0, 1.0); // output = input + layer1x1
    }
    else
        cost.addPass(C, 1.0, 1.0); // output = input
    if (p.head1x1.active)
    {
        cost.holdBytes(sizeof(Conv1x1), ModelCost::building);
        Conv1x1::addCost(cost, B, p.head1x1.outChannels, true, p.head1x1.groups, maxFrames);
        cost.addPass(p.head1x1.outChannels, 1.0, 1.0); // into the head output
    }
    else if (mode != GatingMode::none)
        cost.addPass(B, 1.0, 1.0, true); // the head output is the activation's (the top of z)
    if (mode != GatingMode::none)
    {
        // The gating or blending block: its scratch (two or three blocks, two columns) and the
        // secondary activation; the halves copied out, then their product (or blend).
        const double blocks = mode == GatingMode::gated ? 2.0 : 3.0;
        cost.holdBytes(std::max(sizeof(GatingActivation), sizeof(BlendingActivation)), ModelCost::building);
        cost.holdBlocks(2.0, 4.0 * B, ModelCost::building);
        cost.holdBlocks(blocks, 4.0 * B * M, ModelCost::preparing);
        activations::addActivationCost(cost, p.secondaryActivationConfigs[i], B);
        for (int b = 0; b < (int) blocks; ++b)
            cost.addPass(B, 1.0, 1.0, true); // halves of z, column by column
        cost.addPass(B, blocks, 1.0, true);
    }
    const int dims[numFiLMPoints] = {C, G * B, S, G * B, G * B, B, C, p.head1x1.outChannels};
    for (int point = 0; point < numFiLMPoints; ++point)
    {
        if (!active(point))
            continue;
        const FiLMParams& f = p.film[(size_t) point];
        cost.holdBytes(sizeof(FiLM), ModelCost::building);
        Conv1x1::addCost(cost, S, (f.shift ? 2 : 1) * dims[point], true, f.groups, maxFrames);
        // Each FiLM's output block, plus the multiply and optional add passes.
        cost.holdFloats(dims[point] * M, ModelCost::preparing); // its output
        cost.addPass(dims[point], 2.0, 1.0, true);
        if (f.shift)
            cost.addPass(dims[point], 2.0, 1.0, true);
    }
    cost.holdFloats(G * B * M, ModelCost::preparing); // z
    cost.holdFloats(C * M, ModelCost::preparing);     // output
    cost.holdFloats(W * M, ModelCost::preparing);     // head output
    // The head sum: in the product's last step when the head output is z, else a pass of its own.
    cost.addPass(W, tanhInProduct && headIsZ ? 1.0 : 2.0, 1.0);
    cost.addLayerCalls(1.0);
}

// Reads conv, mixin, layer1x1, head1x1, then the FiLMs in point order. sliceWeights walks the list
// in the same order.
void Layer::setWeights(WeightCursor& weights)
{
    conv.setWeights(weights);
    inputMixin.setWeights(weights);

    // Fusion needs a non-depthwise convolution and no FiLM between the convolution or mixin and
    // their sum.
    fusedProduct = !conv.isDepthwise() && !film(convPost) && !film(inputMixinPost);
    if (fusedProduct)
    {
        const Eigen::Index convColumns = conv.getWeight().cols();
        // The fused weight is [conv weights | mixin weights], one row per z row. A depthwise mixin
        // is expanded to its diagonal so it fits the same product.
        fusedWeight.resize(conv.getOutChannels(), convColumns + inputMixin.getInChannels());
        fusedWeight.leftCols(convColumns) = conv.getWeight();
        if (inputMixin.isDepthwise())
            fusedWeight.rightCols(inputMixin.getInChannels()) = inputMixin.getDepthwiseWeight().asDiagonal();
        else
            fusedWeight.rightCols(inputMixin.getInChannels()) = inputMixin.getWeight();
        // Placeholders; run fills in the k tap sources and the condition source on each call.
        fusedSources.assign((size_t) conv.getKernelSize() + 1, kernels::Source{nullptr, 0, 0});
    }
    // Tanh moves into the product's epilogue only when nothing (gating or FiLM) sits between z and
    // the activation.
    tanhInProduct = fusedProduct && gatingMode == GatingMode::none && !film(activationPre) && !film(activationPost) &&
                    dynamic_cast<const activations::ActivationTanh*>(activation.get()) != nullptr;
    if (layer1x1)
        layer1x1->setWeights(weights);
    if (head1x1)
        head1x1->setWeights(weights);
    for (auto& f : films)
        if (f)
            f->setWeights(weights);
}

void Layer::setMaxBufferSize(int maxFrames)
{
    conv.setMaxBufferSize(maxFrames);
    inputMixin.setMaxBufferSize(maxFrames);
    z = Eigen::MatrixXf::Zero(conv.getOutChannels(), maxFrames);
    output = Eigen::MatrixXf::Zero(conv.getInChannels(), maxFrames);
    // With no head1x1 the head output holds A, which has bottleneck rows.
    const int headRows = head1x1 ? head1x1->getOutChannels() : bottleneck;
    headOutput = Eigen::MatrixXf::Zero(headRows, maxFrames);
    if (layer1x1)
        layer1x1->setMaxBufferSize(maxFrames);
    if (head1x1)
        head1x1->setMaxBufferSize(maxFrames);
    if (gating)
        gating->setMaxBufferSize(maxFrames);
    if (blending)
        blending->setMaxBufferSize(maxFrames);
    for (auto& f : films)
        if (f)
            f->setMaxBufferSize(maxFrames);
}

void Layer::process(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                    int n) noexcept
{
    run(input, condition, n, nullptr, nullptr);
}

void Layer::processAccumulating(const Eigen::Ref<const Eigen::MatrixXf>& input,
                                const Eigen::Ref<const Eigen::MatrixXf>& condition, int n, Eigen::MatrixXf& headSum,
                                float* outputSlot) noexcept
{
    run(input, condition, n, &headSum, outputSlot);
}

void Layer::run(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                int n, Eigen::MatrixXf* headSum, float* outputSlot) noexcept
{
    // Set when the product's epilogue already added z into headSum, so it is not added twice
    // below.
    bool accumulated = false;
    if (fusedProduct)
    {
        const kernels::Source* taps = nullptr;
        if (FiLM* f = film(convPre))
        {
            f->process(input, condition, n);
            // writeTaps returns the kernel's k sources, taken from the convolution's history after
            // taking in this block's input (or its FiLM output).
            taps = conv.writeTaps(f->getOutput(), n);
        }
        else
            taps = conv.writeTaps(input, n);
        const int K = conv.getKernelSize();
        std::copy(taps, taps + K, fusedSources.begin());
        if (FiLM* f = film(inputMixinPre))
        {
            f->process(condition, condition, n);
            // The last source is the condition or its FiLM output, given with its column stride
            // and row count.
            fusedSources[(size_t) K] = {f->getOutput().data(), (long) f->getOutput().outerStride(),
                                        inputMixin.getInChannels()};
        }
        else
            fusedSources[(size_t) K] = {condition.data(), (long) condition.outerStride(), inputMixin.getInChannels()};
        kernels::Epilogue epilogue;
        if (tanhInProduct)
        {
            epilogue.tanh = true;
            // Direct accumulation only when the head output is z and headSum has z's row count.
            if (headSum && headOutputIsZ && headSum->rows() == z.rows())
            {
                epilogue.accumulate = headSum->data();
                epilogue.ldAccumulate = (long) headSum->rows();
                accumulated = true;
            }
        }
        // One product gives z = fusedWeight x [taps; condition] + bias, with optional tanh and
        // head accumulation.
        kernels::multiplySources(z.data(), z.rows(), (int) z.rows(), fusedWeight.data(), fusedSources.data(), K + 1, n,
                                 conv.getBias().data(), nullptr, 0, epilogue);
        // The product bypassed conv.process, so the convolution's history is advanced by n frames
        // here.
        conv.advance(n);
    }
    else
        processSeparately(input, condition, n);
    // With tanhInProduct set, finish skips applying the activation again.
    finish(input, condition, n, tanhInProduct, outputSlot);

    if (headSum && !accumulated)
    {
        const Eigen::MatrixXf& head = getHeadOutput();
        if (head.rows() == headSum->rows()) // always, for a built layer: one flat run
            Eigen::Map<Eigen::ArrayXf>(headSum->data(), head.rows() * n) +=
                Eigen::Map<const Eigen::ArrayXf>(head.data(), head.rows() * n);
        else
            headSum->leftCols(n) += head.topLeftCorner(headSum->rows(), n);
    }
}

void Layer::processSeparately(const Eigen::Ref<const Eigen::MatrixXf>& input,
                              const Eigen::Ref<const Eigen::MatrixXf>& condition, int n) noexcept
{
    if (FiLM* f = film(convPre))
    {
        f->process(input, condition, n);
        conv.process(f->getOutput(), n);
    }
    else
        conv.process(input, n);
    if (FiLM* f = film(convPost))
        f->processInPlace(conv.getOutput(), condition, n);

    if (FiLM* f = film(inputMixinPre))
    {
        f->process(condition, condition, n);
        inputMixin.process(f->getOutput(), n);
    }
    else
        inputMixin.process(condition, n);
    if (FiLM* f = film(inputMixinPost))
        f->processInPlace(inputMixin.getOutput(), condition, n);

    // conv + mixin, the z the fused path builds in one product.
    z.leftCols(n).noalias() = conv.getOutput().leftCols(n) + inputMixin.getOutput().leftCols(n);
}

void Layer::finish(const Eigen::Ref<const Eigen::MatrixXf>& input, const Eigen::Ref<const Eigen::MatrixXf>& condition,
                   int n, bool activated, float* outputSlot) noexcept
{
    auto zn = z.leftCols(n);
    // Passes all of z, but only the first n columns are modulated.
    if (FiLM* f = film(activationPre))
        f->processInPlace(z, condition, n);

    if (gatingMode == GatingMode::none)
    {
        if (!activated)
            activation->apply(zn);
        if (FiLM* f = film(activationPost))
            f->processInPlace(z, condition, n);
    }
    else
    {
        // Gating or blending writes its B-row result over the top half of z, where A is read from
        // below.
        auto top = z.topRows(bottleneck);
        if (gating)
            gating->apply(z, top, n);
        else
            blending->apply(z, top, n);
        if (FiLM* f = film(activationPost))
            f->processInPlace(top, condition, n);
    }
    // A is the top bottleneck rows of z; with no gating z has exactly B rows, so A is all of it.
    const auto a = z.topLeftCorner(bottleneck, n);

    const bool residualFused = layer1x1 && !film(layer1x1Post);
    if (layer1x1 && !residualFused)
    {
        layer1x1->process(a, n);
        // residualFused is false here only because a layer1x1Post FiLM was built, so film() is not
        // null.
        film(layer1x1Post)->processInPlace(layer1x1->getOutput(), condition, n);
    }
    if (head1x1)
    {
        head1x1->process(a, n);
        if (FiLM* f = film(head1x1Post))
            f->processInPlace(head1x1->getOutput(), condition, n);
        headOutput.leftCols(n) = head1x1->getOutput().leftCols(n);
    }
    else if (gatingMode != GatingMode::none)
        headOutput.leftCols(n) = a;

    // outputSlot lets the caller receive the output directly, such as in the next layer's history.
    // Otherwise it goes into output, with C rows.
    Eigen::Map<Eigen::MatrixXf> destination(outputSlot ? outputSlot : output.data(), output.rows(), n);
    if (residualFused)
        layer1x1->processAdding(destination, a, input, n); // output = X + layer1x1(A) in one pass
    else if (layer1x1)
        destination.noalias() = input.leftCols(n) + layer1x1->getOutput().leftCols(n);
    else
        destination = input.leftCols(n);
}

} // namespace nam::wavenet
