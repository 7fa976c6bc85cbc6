/*
 * Builds, loads and runs a single-tap channel mix over blocks of frames, and estimates its memory
 * and work. The constructor checks sizes and picks the per-channel form or a full matrix.
 * setWeights fills it from a WeightCursor, and setMaxBufferSize sizes the output. process writes
 * into the owned output, while processAdding writes bias + addend + product into a caller's
 * destination.
 */
#include "layers/Conv1x1.h"

#include "core/ModelCost.h"
#include "layers/LayerLimits.h"
#include "layers/MatrixKernels.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
// Range check for each size the constructor takes; 0, negatives and values above the dimension
// limit throw with the field name.
void checkDimension(const char* what, int value)
{
    if (value < 1 || value > layers::kMaxDimension)
        throw std::invalid_argument(std::string("Conv1x1: ") + what + " must be between 1 and " +
                                    std::to_string(layers::kMaxDimension) + " (got " + std::to_string(value) + ")");
}
} // namespace

Conv1x1::Conv1x1(int inChannels, int outChannels, bool withBias, int numGroups)
{
    checkDimension("in_channels", inChannels);
    checkDimension("out_channels", outChannels);
    checkDimension("groups", numGroups);
    if (inChannels % numGroups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(inChannels) + ") must be divisible by numGroups (" +
                                 std::to_string(numGroups) + ")");
    if (outChannels % numGroups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(outChannels) + ") must be divisible by numGroups (" +
                                 std::to_string(numGroups) + ")");
    // The product is formed in 64 bits so two large channel counts cannot wrap past the element
    // check.
    if ((int64_t) inChannels * outChannels > layers::kMaxElements)
        throw std::invalid_argument("Conv1x1: weight of " + std::to_string(outChannels) + " x " +
                                    std::to_string(inChannels) + " is too large");

    groups = numGroups;
    doBias = withBias;
    if (numGroups == inChannels && inChannels == outChannels)
    {
        depthwise = true;
        depthwiseChannels = inChannels;
        depthwiseWeight = Eigen::VectorXf::Zero(inChannels);
        weight.resize(0, 0);
    }
    else
        weight = Eigen::MatrixXf::Zero(outChannels, inChannels);
    // Without a bias the vector stays empty, and doBias alone tells later calls to skip it.
    if (doBias)
        bias = Eigen::VectorXf::Zero(outChannels);
}

long Conv1x1::getWeightCount() const noexcept
{
    const long out = getOutChannels();
    // Grouped layers count only their diagonal blocks: out 4, in 6, groups 2 gives 4 x 6 / 2 = 12
    // values, plus 4 with a bias.
    const long values = depthwise ? depthwiseChannels : out * getInChannels() / groups;
    return values + (doBias ? out : 0);
}

void Conv1x1::setWeights(WeightCursor& weights)
{
    if (depthwise)
        weights.read(depthwiseWeight.data(), (size_t) depthwiseChannels);
    else
    {
        const int outPerGroup = (int) weight.rows() / groups;
        const int inPerGroup = (int) weight.cols() / groups;
        // Only the diagonal group blocks are written; the rest keep their zeros from construction,
        // so each group mixes only its own inputs.
        for (int g = 0; g < groups; ++g)
            for (int r = 0; r < outPerGroup; ++r)
                for (int c = 0; c < inPerGroup; ++c)
                    weight(g * outPerGroup + r, g * inPerGroup + c) = weights.next();
    }
    if (doBias)
        weights.read(bias.data(), (size_t) bias.size());
}

void Conv1x1::setMaxBufferSize(int maxFrames)
{
    if (maxFrames < 0 || maxFrames > layers::kMaxBufferSize ||
        (int64_t) maxFrames * getOutChannels() > layers::kMaxElements)
        throw std::invalid_argument("Conv1x1: buffer size " + std::to_string(maxFrames) + " is out of range");
    // This only resizes the output without clearing it, after a 64-bit check of out x maxFrames.
    output.resize(getOutChannels(), maxFrames);
}

void Conv1x1::addCost(ModelCost& cost, int inChannels, int outChannels, bool withBias, int numGroups, int maxFrames,
                      Use use)
{
    // As the constructor and setMaxBufferSize allocate.
    const double in = inChannels, out = outChannels;
    const bool isDepthwise = numGroups == inChannels && inChannels == outChannels;
    const double weights = isDepthwise ? in : out * in; // grouped layers keep full matrices
    cost.holdFloats(weights, ModelCost::building);
    cost.holdFloats(withBias ? out : 0.0, ModelCost::building);
    cost.holdFloats(out * maxFrames, ModelCost::preparing);
    // Use::none charges only the memory held, with no work.
    if (use == Use::none)
        return;
    if (!isDepthwise)
    {
        cost.addProduct(out, in, weights); // the bias and the addend in the product's epilogue
        return;
    }
    // The depthwise form costs one scaling pass, one more for the bias, and for processAdding a
    // pass reading two values to add the addend.
    cost.addPass(out, 1.0, 1.0, true);
    if (withBias)
        cost.addPass(out, 1.0, 1.0, true);
    if (use == Use::processAdding)
        cost.addPass(out, 2.0, 1.0);
}

void Conv1x1::process(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept
{
    // Zero or fewer frames return at once and leave the output as it was.
    if (numFrames <= 0)
        return;
    auto out = output.leftCols(numFrames);
    if (!depthwise)
    {
        // The kernels need no work buffer, whatever the sizes (a generic product allocates one).
        const kernels::Source source{input.data(), (long) input.outerStride(), (int) weight.cols()};
        kernels::multiplySources(out.data(), out.rows(), (int) out.rows(), weight.data(), &source, 1, numFrames,
                                 doBias ? bias.data() : nullptr, nullptr, 0);
        return;
    }
    out.array() = input.leftCols(numFrames).array().colwise() * depthwiseWeight.array();
    if (doBias)
        out.colwise() += bias;
}

} // namespace nam

namespace nam
{
// In the general form the addend goes into the product call with its own column stride, so bias,
// addend and product combine in one step. The depthwise form scales, then adds the bias and the
// addend in separate passes.
void Conv1x1::processAdding(Eigen::Ref<Eigen::MatrixXf> destination, const Eigen::Ref<const Eigen::MatrixXf>& input,
                            const Eigen::Ref<const Eigen::MatrixXf>& addend, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (!depthwise)
    {
        const kernels::Source source{input.data(), (long) input.outerStride(), (int) weight.cols()};
        kernels::multiplySources(destination.data(), (long) destination.outerStride(), (int) weight.rows(),
                                 weight.data(), &source, 1, numFrames, doBias ? bias.data() : nullptr, addend.data(),
                                 (long) addend.outerStride());
        return;
    }
    auto out = destination.leftCols(numFrames);
    out.array() = input.leftCols(numFrames).array().colwise() * depthwiseWeight.array();
    if (doBias)
        out.colwise() += bias;
    out += addend.leftCols(numFrames);
}

} // namespace nam
