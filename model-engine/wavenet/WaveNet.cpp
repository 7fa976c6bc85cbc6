/*
 * Validates, builds and runs a WaveNet model. checkConfiguration checks the channel agreements
 * between the condition model, the layer arrays and the post-stack head, and compares countWeights
 * with the given weight count before any layer is built. The constructor then builds the arrays
 * and the head and reads weights in the order arrays, head, head scale. setMaxBlockSize sizes
 * every buffer and must precede process, which cuts long calls into blocks. Each block fills
 * conditionInput, derives conditionOutput, runs the arrays in order seeding each head accumulator
 * from the previous array, and scales the last head output.
 */
#include "wavenet/WaveNet.h"

#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "layers/LayerLimits.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace nam::wavenet
{
namespace
{
std::string str(long long v)
{
    return std::to_string(v);
}

// The post-stack head sets the output count only when with_head is true and a head is given;
// otherwise the last array's head_size does. The constructor calls this in the base initializer,
// so an empty array list throws there before checkConfiguration runs.
int outputChannelsOf(const std::vector<LayerArrayParams>& arrays, bool withHead, const std::optional<HeadConfig>& head)
{
    if (arrays.empty())
        throw std::runtime_error("WaveNet requires at least one layer array");
    if (withHead && head)
        return head->outChannels;
    return arrays.back().headSize;
}

// Sums and products of sizes that have each been range-checked, still added with an overflow
// check: a file can list any number of layers.
struct Count
{
    long long total = 0;
    // Multiplies the three factors and adds the product to the total, throwing instead of wrapping
    // on overflow. For example, add(4, 3, 2) adds 24.
    void add(long long a, long long b = 1, long long c = 1)
    {
        long long product = 0, sum = 0;
        if (__builtin_mul_overflow(a, b, &product) || __builtin_mul_overflow(product, c, &product) ||
            __builtin_add_overflow(total, product, &sum))
            throw std::runtime_error("WaveNet: the configuration needs too many weights");
        total = sum;
    }
};

// The accepted range is inclusive, from 1 to maximum, and the maximum defaults to the channel
// limit.
void checkSize(const std::string& what, long long value, long long maximum = limits::kMaxChannels)
{
    if (value < 1 || value > maximum)
        throw std::runtime_error("WaveNet: " + what + " must be between 1 and " + str(maximum) + " (got " + str(value) +
                                 ")");
}

// The same texts as the convolutions give, so a file reports the fault itself rather than a
// weight count that follows from it.
void checkGroups(long long in, long long out, long long groups)
{
    // The group count is range-checked first, so the modulo below never divides by zero.
    checkSize("group count", groups);
    if (in % groups != 0)
        throw std::runtime_error("in_channels (" + str(in) + ") must be divisible by numGroups (" + str(groups) + ")");
    if (out % groups != 0)
        throw std::runtime_error("out_channels (" + str(out) + ") must be divisible by numGroups (" + str(groups) +
                                 ")");
}

// A convolution's weights (taps of one entry adjacent) plus its bias.
void addConv(Count& count, long long in, long long out, long long kernel, long long groups, bool bias)
{
    checkGroups(in, out, groups);
    // Each output sees in / groups inputs. For example, in 16, out 8, 2 groups and kernel 3 give 8
    // x 8 x 3 = 192 weights, plus 8 biases when bias is set.
    count.add(out, in / groups, kernel);
    if (bias)
        count.add(out);
}
} // namespace

// Checks every size along the way and returns the number of weights the arrays and the optional
// head consume, including the head scale. It throws on the first size out of range, on a lookback
// over the limit, or on overflow.
long long WaveNet::countWeights(const std::vector<LayerArrayParams>& arrays, const std::optional<HeadConfig>& head)
{
    Count count;
    // Each layer is charged 2 x lookback x C floats, and the running total over all arrays is
    // capped by kMaxHistorySamples.
    long long history = 0; // floats of convolution history the layers will keep
    for (size_t a = 0; a < arrays.size(); ++a)
    {
        const auto& p = arrays[a];
        const std::string prefix = "layer array " + str((long long) a) + " ";
        checkSize(prefix + "input_size", p.inputSize);
        checkSize(prefix + "condition_size", p.conditionSize);
        checkSize(prefix + "channels", p.channels);
        checkSize(prefix + "bottleneck", p.bottleneck);
        checkSize(prefix + "head_size", p.headSize);
        checkSize(prefix + "head kernel_size", p.headKernelSize, limits::kMaxReceptiveField);
        checkSize(prefix + "head_dilation", p.headDilation, limits::kMaxReceptiveField);
        if (p.head1x1.active)
            checkSize(prefix + "head1x1.out_channels", p.head1x1.outChannels);
        const long long C = p.channels, B = p.bottleneck, S = p.conditionSize, W = p.headWidth();

        addConv(count, p.inputSize, C, 1, 1, false);
        for (int i = 0; i < p.numLayers(); ++i)
        {
            // Gated and blended layers produce 2 x bottleneck pre-activation rows; a layer without
            // gating produces bottleneck rows.
            const long long G = p.gatingModes[(size_t) i] == GatingMode::none ? 1 : 2;
            checkSize(prefix + "kernel_size", p.kernelSizes[(size_t) i], limits::kMaxReceptiveField);
            checkSize(prefix + "dilation", p.dilations[(size_t) i], limits::kMaxReceptiveField);
            // The kernel size and dilation are each range-checked before this product, and the
            // product is taken in long long. For example, kernel 3 with dilation 512 reaches 1024
            // frames back.
            const long long lookback = (long long) (p.kernelSizes[(size_t) i] - 1) * p.dilations[(size_t) i];
            if (lookback > limits::kMaxReceptiveField)
                throw std::runtime_error("WaveNet: " + prefix + "layer " + str(i) + " reaches " + str(lookback) +
                                         " frames back, more than " + str(limits::kMaxReceptiveField));
            history += 2 * lookback * C;
            if (history > limits::kMaxHistorySamples)
                throw std::runtime_error("WaveNet: the layers' receptive fields are too large");
            // The dilated conv maps C to G x B with bias, and the input mixin maps S to G x B
            // without bias.
            addConv(count, C, G * B, p.kernelSizes[(size_t) i], p.groupsInput, true);
            addConv(count, S, G * B, 1, p.groupsInputMixin, false);
            if (p.layer1x1.active)
                addConv(count, B, C, 1, p.layer1x1.groups, true);
            if (p.head1x1.active)
                addConv(count, B, p.head1x1.outChannels, 1, p.head1x1.groups, true);
            // These are the rows each FiLM point modulates, in FiLMPoint order. Each active FiLM
            // is a biased 1x1 from S to those rows, or to twice those rows when shift is set.
            const long long dims[numFiLMPoints] = {C, G * B, S, G * B, G * B, B, C, p.head1x1.outChannels};
            for (int point = 0; point < numFiLMPoints; ++point)
            {
                const auto& f = p.film[(size_t) point];
                // A FiLM placed after an inactive 1x1 is skipped, so its settings count for
                // nothing.
                if (!f.active || (point == layer1x1Post && !p.layer1x1.active) ||
                    (point == head1x1Post && !p.head1x1.active))
                    continue;
                addConv(count, S, (f.shift ? 2 : 1) * dims[point], 1, f.groups, true);
            }
        }
        const long long headLookback = (long long) (p.headKernelSize - 1) * p.headDilation;
        if (headLookback > limits::kMaxReceptiveField)
            throw std::runtime_error("WaveNet: " + prefix + "head reaches " + str(headLookback) +
                                     " frames back, more than " + str(limits::kMaxReceptiveField));
        // The head rechannel maps W to head_size and is never grouped.
        addConv(count, W, p.headSize, p.headKernelSize, 1, p.headBias);
    }
    // The head's in_channels is not range-checked here. When called from checkConfiguration it has
    // already been required to equal the last array's head_size, which is.
    if (head)
    {
        checkSize("head channels", head->channels);
        checkSize("head out_channels", head->outChannels);
        for (size_t i = 0; i < head->kernelSizes.size(); ++i)
        {
            const long long in = i == 0 ? head->inChannels : head->channels;
            const long long out = i + 1 == head->kernelSizes.size() ? head->outChannels : head->channels;
            checkSize("head kernel_sizes entry", head->kernelSizes[i], limits::kMaxReceptiveField);
            addConv(count, in, out, head->kernelSizes[i], 1, true);
        }
    }
    // The head scale is one more weight, and setWeights reads it last.
    count.add(1); // head_scale
    return count.total;
}

void WaveNet::addCost(ModelCost& cost, int inChannels, const std::vector<LayerArrayParams>& arrays,
                      const std::optional<HeadConfig>& head, const ModelCost* condition, int maxFrames)
{
    // As the constructor and setMaxBlockSize allocate.
    const double M = maxFrames, in = inChannels;
    // conditionInput, plus the pass that copies the input into it.
    cost.holdFloats(in * M, ModelCost::preparing); // condition input
    cost.addPass(in, 1.0, 1.0);
    if (condition)
    {
        const double rows = condition->outputChannels;
        cost.holdFloats(rows * M, ModelCost::preparing); // condition output
        cost.holdBytes((in + rows) * sizeof(std::vector<float>), ModelCost::preparing);
        cost.holdBlocks(in + rows, 4.0 * M, ModelCost::preparing);
        cost.holdBytes((in + rows) * sizeof(float*), ModelCost::preparing);
        cost.addPass(in + rows, 1.0, 1.0);
    }
    else
    {
        // Without a condition model, conditionOutput has inChannels rows.
        cost.holdFloats(in * M, ModelCost::preparing);
        cost.addPass(in, 1.0, 1.0);
    }
    cost.holdBytes((double) arrays.size() * sizeof(LayerArray), ModelCost::building);
    // This follows the constructor's sum. For example, no condition model and one array with
    // kernels 3 and 3, dilations 1 and 2 and head kernel 1 give 1 + 2 + 4 + 0 = 7.
    double warmUp = condition ? condition->warmUpSamples : 1.0;
    for (const auto& p : arrays)
    {
        LayerArray::addCost(cost, p, maxFrames);
        for (int i = 0; i < p.numLayers(); ++i)
            warmUp += (double) (p.kernelSizes[(size_t) i] - 1) * p.dilations[(size_t) i];
        warmUp += (double) (p.headKernelSize - 1) * p.headDilation;
    }
    // The output count is the last array's head_size, or the head's out_channels when a head is
    // given. checkConfiguration rejects a head without with_head.
    double outputs = arrays.empty() ? 0.0 : arrays.back().headSize;
    if (head)
    {
        cost.holdBytes(sizeof(PostStackHead), ModelCost::building);
        PostStackHead::addCost(cost, *head, maxFrames);
        cost.holdFloats((double) head->inChannels * M, ModelCost::preparing); // head input
        cost.addPass(head->inChannels, 1.0, 1.0);
        for (int k : head->kernelSizes)
            warmUp += k - 1;
        outputs = head->outChannels;
    }
    // These are the chunkInputs and chunkOutputs pointer arrays.
    cost.holdBytes((in + outputs) * sizeof(float*), ModelCost::building); // pieces of a longer block
    cost.addPass(outputs, 1.0, 1.0);
    cost.addLayerCalls(1.0);
    cost.setWarmUp(warmUp);
    cost.inputChannels = inChannels;
    cost.outputChannels = (int) outputs;
}

void WaveNet::checkConfiguration(int inChannels, const std::vector<LayerArrayParams>& arrays, bool withHead,
                                 const std::optional<HeadConfig>& head, const std::optional<ChannelCounts>& condition,
                                 std::size_t weightCount)
{
    // The base's check first, as constructing the model makes it.
    const int outChannels = outputChannelsOf(arrays, withHead, head);
    // This is the check the base constructor also makes, repeated so it runs first here.
    if (inChannels <= 0 || outChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    if (condition && condition->in != inChannels)
        throw std::runtime_error("input channels of WaveNet (" + str(inChannels) +
                                 ") don't match input channels of condition DSP (" + str(condition->in) + "!\n");
    if (withHead)
    {
        if (!head)
            throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
        if (head->inChannels != arrays.back().headSize)
            throw std::runtime_error("WaveNet head in_channels (" + str(head->inChannels) +
                                     ") must match last layer array head_size (" + str(arrays.back().headSize) + ")");
        if (head->kernelSizes.empty())
            throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
        for (int k : head->kernelSizes)
            if (k < 1)
                throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
    }
    else if (head)
        throw std::runtime_error("WaveNet: head configuration provided but with_head is false");

    // Every agreement between neighbours is checked here: the layers read whole row ranges of
    // the signals they are handed, so a mismatch would read out of bounds.
    const int conditionRows = condition ? condition->out : inChannels;
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& p = arrays[i];
        const std::string index = str((long long) i);
        if (condition && p.conditionSize != conditionRows)
            throw std::runtime_error("condition_size of layer " + index + " (" + str(p.conditionSize) +
                                     ") doesn't match output channels of condition DSP (" + str(conditionRows) + "!\n");
        if (!condition && p.conditionSize != conditionRows)
            throw std::runtime_error("WaveNet: condition_size of layer array " + index + " (" + str(p.conditionSize) +
                                     ") must equal in_channels (" + str(inChannels) +
                                     ") when there is no condition DSP");
        if (i == 0 && p.inputSize != inChannels)
            throw std::runtime_error("WaveNet: input_size of layer array 0 (" + str(p.inputSize) +
                                     ") must equal in_channels (" + str(inChannels) + ")");
        // Array i reads the previous array's layer output as its input, and its head accumulator
        // is seeded from the previous head output. For example, if array 0 has channels 16 and
        // head_size 8, array 1 needs input_size 16, channels 8 and a head width of 8.
        if (i > 0)
        {
            const auto& previous = arrays[i - 1];
            if (p.channels != previous.headSize)
                throw std::runtime_error("channels of layer " + index + " (" + str(p.channels) +
                                         ") doesn't match head_size of preceding layer (" + str(previous.headSize) +
                                         "!\n");
            if (p.inputSize != previous.channels)
                throw std::runtime_error("WaveNet: input_size of layer array " + index + " (" + str(p.inputSize) +
                                         ") must equal the channels of layer array " + str((long long) i - 1) + " (" +
                                         str(previous.channels) + ")");
            if (p.headWidth() != previous.headSize)
                throw std::runtime_error("WaveNet: head width of layer array " + index + " (" + str(p.headWidth()) +
                                         ") must equal the head_size of layer array " + str((long long) i - 1) + " (" +
                                         str(previous.headSize) + ")");
        }
    }

    // The count is compared before anything is allocated for the layers.
    const long long expected = countWeights(arrays, withHead ? head : std::nullopt);
    const long long provided = (long long) weightCount;
    // A count that is too small and a count that is too large each throw.
    if (expected > provided)
        throw std::runtime_error("Weight mismatch: provided " + str(provided) +
                                 " weights, but the model expects more.");
    if (expected < provided)
        throw std::runtime_error("Weight mismatch: assigned " + str(expected) + " weights, but " + str(provided) +
                                 " were provided.");
}

WaveNet::WaveNet(int inChannels, const std::vector<LayerArrayParams>& arrays, float configHeadScale, bool withHead,
                 std::optional<HeadConfig> head, std::vector<float> weights, std::unique_ptr<DSP> conditionDSP,
                 double expectedRate)
    : DSP(inChannels, outputChannelsOf(arrays, withHead, head), expectedRate), conditionModel(std::move(conditionDSP)),
      headScale(configHeadScale)
{
    std::optional<ChannelCounts> condition;
    if (conditionModel)
        condition = ChannelCounts{conditionModel->getInputChannels(), conditionModel->getOutputChannels()};
    // Every check and the weight count come before anything is allocated for the arrays or the
    // head.
    checkConfiguration(inChannels, arrays, withHead, head, condition, weights.size());

    if (withHead)
        postStackHead = std::make_unique<PostStackHead>(*head);
    // The pointer arrays for cutting long blocks are sized once here, so process only reassigns
    // their entries.
    chunkInputs.assign((size_t) inputChannels, nullptr);
    chunkOutputs.assign((size_t) outputChannels, nullptr);
    layerArrays.reserve(arrays.size());
    for (const auto& p : arrays)
        layerArrays.emplace_back(p);

    // The weights are consumed and then released, since the layers keep what they read.
    setWeights(weights);
    weights.clear();
    weights.shrink_to_fit();

    // The warm-up is the condition model's warm-up, or 1, plus every lookback. A total beyond
    // INT_MAX throws.
    long long warmUp = conditionModel ? conditionModel->getWarmUpSampleCount() : 1;
    for (const auto& a : layerArrays)
        warmUp += a.getReceptiveField();
    if (postStackHead)
        warmUp += postStackHead->getReceptiveField();
    if (warmUp > INT_MAX)
        throw std::runtime_error("WaveNet: the receptive field is too large");
    warmUpSamples = (int) warmUp;
}

WaveNet::~WaveNet() = default;

void WaveNet::setWeights(const std::vector<float>& weights)
{
    WeightCursor cursor(weights);
    for (auto& a : layerArrays)
        a.setWeights(cursor);
    if (postStackHead)
        postStackHead->setWeights(cursor);
    headScale = cursor.next();
    // Any weights left after the head scale throw.
    if (!cursor.atEnd())
        throw std::runtime_error("Weight mismatch: assigned " + str((long long) cursor.consumed()) + " weights, but " +
                                 str((long long) cursor.size()) + " were provided.");
}

void WaveNet::setMaxBlockSize(int newMaxBlockSize)
{
    // The range is checked before anything is resized, so a rejected size leaves the buffers as
    // they were.
    if (newMaxBlockSize < 1 || newMaxBlockSize > layers::kMaxBufferSize)
        throw std::invalid_argument("WaveNet: block size " + str(newMaxBlockSize) + " is out of range");
    DSP::setMaxBlockSize(newMaxBlockSize);
    const int M = newMaxBlockSize;
    conditionInput = Eigen::MatrixXf::Zero(inputChannels, M);
    if (conditionModel)
    {
        // Whatever its architecture, the conditioning model is sized for the blocks it gets.
        conditionModel->setMaxBlockSize(M);
        conditionOutput = Eigen::MatrixXf::Zero(conditionModel->getOutputChannels(), M);
        // The condition model takes arrays of channel pointers, so it gets contiguous per-channel
        // vectors. The pointers are rebuilt after assign because assign may reallocate.
        conditioningInputs.assign((size_t) conditionModel->getInputChannels(), std::vector<float>((size_t) M, 0.0f));
        conditioningOutputs.assign((size_t) conditionModel->getOutputChannels(), std::vector<float>((size_t) M, 0.0f));
        conditioningInputPointers.clear();
        conditioningOutputPointers.clear();
        for (auto& v : conditioningInputs)
            conditioningInputPointers.push_back(v.data());
        for (auto& v : conditioningOutputs)
            conditioningOutputPointers.push_back(v.data());
    }
    else
        conditionOutput = Eigen::MatrixXf::Zero(inputChannels, M);
    for (auto& a : layerArrays)
        a.setMaxBufferSize(M);
    if (postStackHead)
    {
        postStackHead->setMaxBufferSize(M);
        headInput = Eigen::MatrixXf::Zero(postStackHead->getInChannels(), M);
    }
}

void WaveNet::setWarmUpOnReset(bool flag)
{
    DSP::setWarmUpOnReset(flag);
    if (conditionModel)
        conditionModel->setWarmUpOnReset(flag);
}

void WaveNet::setConditionArray(float** input, int n)
{
    // Each input channel becomes one row. conditionInput is also the first array's input.
    for (int c = 0; c < inputChannels; ++c)
        conditionInput.row(c).head(n) = Eigen::Map<const Eigen::RowVectorXf>(input[c], n);
}

void WaveNet::processCondition(int n)
{
    if (!conditionModel)
    {
        // Without a condition model, the condition signal is the input itself.
        conditionOutput.leftCols(n) = conditionInput.leftCols(n);
        return;
    }
    // Rows are copied into the contiguous vectors, the model runs, and its outputs are copied back
    // into rows.
    for (size_t c = 0; c < conditioningInputs.size(); ++c)
        Eigen::Map<Eigen::RowVectorXf>(conditioningInputs[c].data(), n) = conditionInput.row((Eigen::Index) c).head(n);
    conditionModel->process(conditioningInputPointers.data(), conditioningOutputPointers.data(), n);
    for (size_t c = 0; c < conditioningOutputs.size(); ++c)
        conditionOutput.row((Eigen::Index) c).head(n) =
            Eigen::Map<const Eigen::RowVectorXf>(conditioningOutputs[c].data(), n);
}

void WaveNet::process(float** input, float** output, int numFrames)
{
    // Longer blocks than the buffers were sized for are cut rather than overrun.
    const int block = std::max(1, maxBlockSize);
    if (numFrames <= block)
    {
        processBlock(input, output, numFrames);
        return;
    }
    for (int start = 0; start < numFrames; start += block)
    {
        for (int c = 0; c < inputChannels; ++c)
            chunkInputs[(size_t) c] = input[c] + start;
        for (int c = 0; c < outputChannels; ++c)
            chunkOutputs[(size_t) c] = output[c] + start;
        processBlock(chunkInputs.data(), chunkOutputs.data(), std::min(block, numFrames - start));
    }
}

void WaveNet::processBlock(float** input, float** output, int n) noexcept
{
    // Returns without writing the output when n is not positive, there are no arrays, or the
    // buffers are narrower than n.
    if (n <= 0 || layerArrays.empty() || conditionInput.cols() < n)
        return;
    setConditionArray(input, n);
    processCondition(n);
    for (size_t i = 0; i < layerArrays.size(); ++i)
    {
        auto& a = layerArrays[i];
        if (i == 0)
        {
            // The first accumulator starts at zero. Each later one starts from the previous
            // array's head output, whose rows equal this array's head width by checkConfiguration.
            a.getHeadAccumulator().leftCols(n).setZero();
            // The first array reads the raw input, while every array gets the same condition
            // output.
            a.process(conditionInput, conditionOutput, n);
        }
        else
        {
            const auto& previous = layerArrays[i - 1];
            a.getHeadAccumulator().leftCols(n) = previous.getHeadOutput().leftCols(n);
            a.process(previous.getLayerOutput(), conditionOutput, n);
        }
    }
    const Eigen::MatrixXf& h = layerArrays.back().getHeadOutput();
    if (postStackHead)
    {
        // The head scale is applied before the post-stack head, to the top in_channels rows. The
        // head's output is then copied without further scaling.
        headInput.leftCols(n) = headScale * h.topLeftCorner(postStackHead->getInChannels(), n);
        postStackHead->process(headInput, n);
        const Eigen::MatrixXf& y = postStackHead->getOutput();
        for (int k = 0; k < outputChannels; ++k)
            Eigen::Map<Eigen::RowVectorXf>(output[k], n) = y.row(k).head(n);
    }
    else
        for (int k = 0; k < outputChannels; ++k)
            Eigen::Map<Eigen::RowVectorXf>(output[k], n) = headScale * h.row(k).head(n);
}

} // namespace nam::wavenet
