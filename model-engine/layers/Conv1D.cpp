/*
 * Builds, loads and runs a dilated causal convolution over blocks of frames, and estimates its
 * memory and work. setSize checks every size before changing anything and picks the depthwise or
 * the general layout. setWeights fills that layout from a WeightCursor, and setMaxBufferSize sizes
 * the history and the output. process writes each block into the history, computes the output,
 * then advances the history. addCost mirrors those allocations and passes without building a
 * layer.
 */
#include "layers/Conv1D.h"

#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "layers/LayerLimits.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
// Shared range check for each size setSize takes; a value of 0 or below, or above the given
// maximum, throws with the field name and the value received.
void checkDimension(const char* what, int value, int64_t maximum)
{
    if (value < 1 || value > maximum)
        throw std::invalid_argument(std::string("Conv1D: ") + what + " must be between 1 and " +
                                    std::to_string(maximum) + " (got " + std::to_string(value) + ")");
}
} // namespace

void Conv1D::setSize(int inCh, int outCh, int kernel, bool doBias, int dil, int groups)
{
    // Every check before the first change, so a refused call leaves the layer as it was; the
    // group count is checked before it divides anything.
    checkDimension("in_channels", inCh, layers::kMaxDimension);
    checkDimension("out_channels", outCh, layers::kMaxDimension);
    checkDimension("groups", groups, layers::kMaxDimension);
    checkDimension("kernel_size", kernel, layers::kMaxDimension);
    checkDimension("dilation", dil, layers::kMaxLookback);
    if (inCh % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(inCh) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
    if (outCh % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(outCh) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
    // Computed in 64 bits so a large kernel times a large dilation cannot wrap before the
    // comparison; kernel 3 with dilation 4 gives a lookback of 8.
    const int64_t lookback = int64_t(kernel - 1) * dil;
    if (lookback > layers::kMaxLookback)
        throw std::invalid_argument("Conv1D: (kernel_size - 1) x dilation = " + std::to_string(lookback) + " exceeds " +
                                    std::to_string(layers::kMaxLookback));
    if (int64_t(outCh) * inCh * kernel > layers::kMaxElements)
        throw std::invalid_argument("Conv1D: weight of " + std::to_string(outCh) + " x " + std::to_string(inCh) +
                                    " x " + std::to_string(kernel) + " is too large");

    numGroups = groups;
    dilation = dil;
    inChannels = inCh;
    outChannels = outCh;
    kernelSize = kernel;
    // Only groups equal to both channel counts selects the per-channel form. Other grouped layers
    // use the full matrix, so only one of the two weight matrices keeps storage.
    depthwise = groups == inCh && inCh == outCh;
    if (depthwise)
    {
        depthwiseWeight = Eigen::MatrixXf::Zero(inCh, kernel);
        weight.resize(0, 0);
    }
    else
    {
        weight = Eigen::MatrixXf::Zero(outCh, (Eigen::Index) kernel * inCh);
        depthwiseWeight.resize(0, 0);
    }
    if (doBias)
        bias = Eigen::VectorXf::Zero(outCh);
    else
        bias.resize(0);
    // One view per tap, with rows and stride equal to in_channels; the data pointers stay null
    // until writeTaps points them into the history.
    taps.assign((size_t) kernel, kernels::Source{nullptr, inCh, inCh});
    // Sizes changed: the buffers must be set again before processing.
    maxBufferSize = 0;
    output.resize(0, 0);
}

long Conv1D::getWeightCount() const noexcept
{
    // A grouped layer reads only its diagonal blocks: out 8, in 4, groups 2, kernel 3 reads 8 x 2
    // x 3 = 48 values, plus 8 with a bias.
    const long values =
        depthwise ? (long) inChannels * kernelSize : (long) outChannels * (inChannels / numGroups) * kernelSize;
    return values + (long) bias.size();
}

void Conv1D::setWeights(WeightCursor& weights)
{
    if (depthwise)
    {
        for (int c = 0; c < inChannels; ++c)
            for (int k = 0; k < kernelSize; ++k)
                depthwiseWeight(c, k) = weights.next();
    }
    else
    {
        const int outPerGroup = outChannels / numGroups;
        const int inPerGroup = inChannels / numGroups;
        // Channel c of group g for tap k goes to column k x in_channels + g x inPerGroup + c; with
        // in 4, groups 2, group 1 channel 0 of tap 2 lands in column 10.
        for (int g = 0; g < numGroups; ++g)
            for (int r = 0; r < outPerGroup; ++r)
                for (int c = 0; c < inPerGroup; ++c)
                    for (int k = 0; k < kernelSize; ++k)
                        weight(g * outPerGroup + r, (Eigen::Index) k * inChannels + g * inPerGroup + c) =
                            weights.next();
    }
    if (bias.size() > 0)
        weights.read(bias.data(), (size_t) bias.size());
}

Eigen::MatrixXf Conv1D::getTap(int k) const
{
    if (depthwise)
        return depthwiseWeight.col(k);
    return weight.middleCols((Eigen::Index) k * inChannels, inChannels);
}

void Conv1D::setMaxBufferSize(int maximumBufferSize)
{
    const int64_t lookback = getLookback();
    // Room for one block plus twice the lookback, the count addCost charges. It is checked in 64
    // bits, along with out x maximumBufferSize for the output.
    const int64_t columns = int64_t(maximumBufferSize) + 2 * lookback;
    if (maximumBufferSize < 0 || maximumBufferSize > layers::kMaxBufferSize ||
        columns * inChannels > layers::kMaxElements || int64_t(maximumBufferSize) * outChannels > layers::kMaxElements)
        throw std::invalid_argument("Conv1D: buffer size " + std::to_string(maximumBufferSize) + " is out of range");

    maxBufferSize = maximumBufferSize;
    inputBuffer.setMaxLookback((int) lookback);
    inputBuffer.reset(inChannels, maximumBufferSize);
    output = Eigen::MatrixXf::Zero(outChannels, maximumBufferSize);
}

void Conv1D::addCost(ModelCost& cost, int inCh, int outCh, int kernel, bool doBias, int dil, int groups,
                     int maximumBufferSize, bool ownProduct, bool inputInPlace)
{
    // As setSize and setMaxBufferSize allocate.
    const double in = inCh, out = outCh, k = kernel, M = maximumBufferSize;
    const bool isDepthwise = groups == inCh && inCh == outCh;
    const double lookback = (k - 1.0) * dil;
    const double taps = isDepthwise ? in * k : out * k * in; // grouped layers keep full matrices
    cost.holdFloats(taps, ModelCost::building);
    cost.holdFloats(doBias ? out : 0.0, ModelCost::building);
    cost.holdBytes(k * sizeof(kernels::Source), ModelCost::building);
    cost.holdFloats(in * (M + 2.0 * lookback), ModelCost::preparing);
    cost.holdFloats(out * M, ModelCost::preparing);

    // The history: the block written in, and the last lookback frames copied back to its start
    // once every M + lookback frames.
    if (!inputInPlace)
        cost.addPass(in, 1.0, 1.0);
    if (lookback > 0.0)
        cost.addPass(in * lookback / (M + lookback), 1.0, 1.0);
    // The taps that reach back further than the runtime's call were written calls ago.
    double oldTaps = 0.0;
    // A tap j x dilation frames back counts as old once that distance reaches the runtime chunk;
    // kernel 3 with dilation equal to the chunk size gives 2 old taps.
    for (int j = 1; j < kernel; ++j)
        if ((double) j * dil >= limits::kRuntimeChunkFrames)
            oldTaps += 1.0;
    cost.addHistory(oldTaps * in * 4.0, 4.0 * in * (M + 2.0 * lookback));
    if (!ownProduct)
        return;
    if (isDepthwise)
    {
        // A pass per tap over the channels, then the bias.
        cost.addPass(in, 1.0, 1.0, true);
        for (int j = 1; j < kernel; ++j)
            cost.addPass(in, 2.0, 1.0, true);
        if (doBias)
            cost.addPass(out, 1.0, 1.0, true);
    }
    else
        cost.addProduct(out, k * in, taps);
}

const kernels::Source* Conv1D::writeTaps(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept
{
    inputBuffer.write(input, numFrames);
    const float* history = inputBuffer.getStorage().data();
    const long start = inputBuffer.getWritePosition();
    // Tap k starts (kernelSize - 1 - k) x dilation frames before the write position: kernel 3,
    // dilation 2 gives offsets 4, 2 and 0, so the last tap is the current block.
    for (int k = 0; k < kernelSize; ++k)
        taps[(size_t) k].data = history + (start - (long) (kernelSize - 1 - k) * dilation) * inChannels;
    return taps.data();
}

void Conv1D::process(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept
{
    if (!depthwise)
    {
        // The taps read the history in place: no stacked copy, no separate bias pass, and no
        // work buffer for the product to allocate.
        writeTaps(input, numFrames);
        // Both the output column stride and the row count are outChannels, because output is a
        // contiguous outChannels x maxBufferSize matrix; no addend is passed.
        kernels::multiplySources(output.data(), outChannels, outChannels, weight.data(), taps.data(), kernelSize,
                                 numFrames, bias.size() > 0 ? bias.data() : nullptr, nullptr, 0);
        // This comes after the product because the tap views point into the history and are valid
        // only until advance.
        inputBuffer.advance(numFrames);
        return;
    }

    inputBuffer.write(input, numFrames);
    auto out = output.leftCols(numFrames);
    // The newest tap starts the sum from the current frames, so no separate clear is needed; older
    // taps are added from their dilated offsets.
    out.array() = inputBuffer.read(numFrames, 0).array().colwise() * depthwiseWeight.col(kernelSize - 1).array();
    for (int k = 0; k < kernelSize - 1; ++k)
        out.array() += inputBuffer.read(numFrames, (kernelSize - 1 - k) * dilation).array().colwise() *
                       depthwiseWeight.col(k).array();
    if (bias.size() > 0)
        out.colwise() += bias;
    inputBuffer.advance(numFrames);
}

} // namespace nam
