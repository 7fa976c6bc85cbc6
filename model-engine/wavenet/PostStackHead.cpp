/*
 * Builds and runs the optional convolution chain that follows the layer arrays. Each stage applies
 * its activation in place to its input, then a biased convolution with dilation 1. Every later
 * stage reads the previous stage's output buffer, so the stages must run in order. Channels go
 * from inChannels through channels to outChannels, and a single kernel size maps inChannels
 * straight to outChannels. addCost follows the constructor's and setMaxBufferSize's allocations.
 */
#include "wavenet/PostStackHead.h"

#include "activations/ActivationConfig.h"
#include "core/ModelCost.h"

#include <stdexcept>

namespace nam::wavenet
{
PostStackHead::PostStackHead(const HeadConfig& config) : inChannels(config.inChannels), outChannels(config.outChannels)
{
    if (config.kernelSizes.empty())
        throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    const size_t count = config.kernelSizes.size();
    for (size_t i = 0; i < count; ++i)
    {
        // Example: kernel sizes {3, 3, 1} with in 8, channels 16 and out 1 give stages 8->16,
        // 16->16 and 16->1.
        const int in = i == 0 ? config.inChannels : config.channels;
        const int out = i + 1 == count ? config.outChannels : config.channels;
        if (config.kernelSizes[i] < 1)
            throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        // Each stage gets its own activation object, created from the one shared config.
        auto activation = activations::createActivation(config.activation);
        if (!activation)
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
        activationList.push_back(std::move(activation));
        Conv1D conv;
        conv.setSize(in, out, config.kernelSizes[i], true, 1, 1);
        convs.push_back(std::move(conv));
    }
}

void PostStackHead::addCost(ModelCost& cost, const HeadConfig& config, int maxFrames)
{
    // As the constructor and setMaxBufferSize allocate.
    const size_t count = config.kernelSizes.size();
    cost.holdBytes((double) count * sizeof(Conv1D), ModelCost::building);
    cost.holdBytes((double) count * sizeof(std::shared_ptr<activations::Activation>), ModelCost::building);
    for (size_t i = 0; i < count; ++i)
    {
        const int in = i == 0 ? config.inChannels : config.channels;
        const int out = i + 1 == count ? config.outChannels : config.channels;
        activations::addActivationCost(cost, config.activation, in);
        Conv1D::addCost(cost, in, out, config.kernelSizes[i], true, 1, 1, maxFrames);
    }
}

void PostStackHead::setWeights(WeightCursor& weights)
{
    for (auto& conv : convs)
        conv.setWeights(weights);
}

void PostStackHead::setMaxBufferSize(int maxFrames)
{
    for (auto& conv : convs)
        conv.setMaxBufferSize(maxFrames);
}

void PostStackHead::process(Eigen::MatrixXf& input, int n) noexcept
{
    // The first activation changes the caller's matrix. Each later one changes the previous
    // convolution's output in place before the next convolution reads it.
    Eigen::MatrixXf* x = &input;
    for (size_t i = 0; i < convs.size(); ++i)
    {
        activationList[i]->apply(x->leftCols(n));
        convs[i].process(*x, n);
        x = &convs[i].getOutput();
    }
}

long PostStackHead::getReceptiveField() const noexcept
{
    // Every stage has dilation 1, so each stage looks back its kernel size minus one. For example,
    // kernels 3 and 1 give 2.
    long sum = 0;
    for (const auto& conv : convs)
        sum += conv.getKernelSize() - 1;
    return sum;
}

} // namespace nam::wavenet
