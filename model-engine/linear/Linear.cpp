#include "linear/Linear.h"

#include "core/ModelCost.h"
#include "core/ModelLimits.h"

#include <Eigen/Core>
#include <algorithm>
#include <stdexcept>

namespace nam
{
namespace
{
// Runs before the Buffer base is built, so that sizes from a file are checked first.
int checkedReceptiveField(const linear::LinearConfig& config, const std::vector<float>& weights)
{
    Linear::checkConfiguration(config, weights.size());
    return config.receptiveField;
}

float dot(const float* a, const float* b, int n) noexcept
{
    return Eigen::Map<const Eigen::VectorXf>(a, n).dot(Eigen::Map<const Eigen::VectorXf>(b, n));
}
} // namespace

void Linear::checkConfiguration(const linear::LinearConfig& config, std::size_t weightCount)
{
    // The channel check keeps the base's text and comes first, as it would there.
    if (config.inChannels <= 0 || config.outChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    limits::checkRange("Linear in_channels", config.inChannels, 1, limits::kMaxChannels);
    limits::checkRange("Linear out_channels", config.outChannels, 1, limits::kMaxChannels);
    limits::checkRange("Linear receptive_field", config.receptiveField, 1, limits::kMaxReceptiveField);
    const auto expected = limits::checkedAdd(config.receptiveField, config.bias ? 1 : 0);
    if ((std::int64_t) weightCount != expected)
        throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
}

void Linear::addCost(ModelCost& cost, const linear::LinearConfig& config, int maxFrames)
{
    const int rf = config.receptiveField;
    const int common = std::min(config.inChannels, config.outChannels);
    Buffer::addHistoryCost(cost, config.inChannels, config.outChannels, rf, maxFrames);
    cost.holdFloats(rf, ModelCost::building); // the taps in file order
    cost.holdFloats(rf, ModelCost::building); // and reversed
    const bool fft = config.implementation == linear::Implementation::PartitionedFft ||
                     (config.implementation == linear::Implementation::Auto && rf > 256);
    if (fft)
    {
        cost.holdFloats(std::min(linear::partitionSizeFor(rf), rf), ModelCost::building); // the head, reversed
        cost.holdBytes(sizeof(linear::PartitionedFftConvolver), ModelCost::building);
        linear::PartitionedFftConvolver::addCost(cost, rf, common);
    }
    else
    {
        // Every output sample reads the taps and as long a window of its input.
        cost.addDirectMultiplyAdds((double) common * rf);
        cost.addStreamedBytes(common * 8.0 * rf, common * 8.0 * rf);
    }
    cost.addPass(config.inChannels + config.outChannels, 1.0, 1.0); // into the history, zeroed output
    cost.addLayerCalls(1.0);
    // Neither path needs a warm-up (DSP::getWarmUpSampleCount is 0): a fresh cost has none.
    cost.inputChannels = config.inChannels;
    cost.outputChannels = config.outChannels;
}

Linear::Linear(const linear::LinearConfig& config, std::vector<float>&& weights, double expectedRate)
    : Buffer(config.inChannels, config.outChannels, checkedReceptiveField(config, weights), expectedRate),
      implementation(config.implementation)
{
    const auto rf = (size_t) receptiveField;
    rawTaps.assign(weights.begin(), weights.begin() + (std::ptrdiff_t) rf);
    weight.assign(rawTaps.rbegin(), rawTaps.rend());
    bias = config.bias ? weights[rf] : 0.0f;
    selectImplementation();
}

void Linear::selectImplementation()
{
    auto path = implementation;
    if (path == linear::Implementation::Auto)
        path = receptiveField > 256 ? linear::Implementation::PartitionedFft : linear::Implementation::Direct;

    // The old convolver goes before the new one is built: both at once would hold twice what
    // the model's cost counted.
    activePath = linear::Implementation::Direct;
    convolver.reset();
    if (path == linear::Implementation::PartitionedFft)
    {
        setupPartitionedFft();
        activePath = linear::Implementation::PartitionedFft;
    }
}

void Linear::setupPartitionedFft()
{
    convolver = std::make_unique<linear::PartitionedFftConvolver>(rawTaps, std::min(inputChannels, outputChannels));
    const int head = convolver->getHeadLength();
    headWeight.assign(rawTaps.begin(), rawTaps.begin() + head);
    std::reverse(headWeight.begin(), headWeight.end());
}

void Linear::setMaxBlockSize(int newMaxBlockSize)
{
    Buffer::setMaxBlockSize(newMaxBlockSize);
    // Sized here so that process() never grows the history on the audio thread.
    prepareBuffers(newMaxBlockSize);
    selectImplementation();
}

void Linear::process(float** input, float** output, int numFrames)
{
    if (activePath == linear::Implementation::PartitionedFft)
        processPartitionedFft(input, output, numFrames);
    else
        processDirect(input, output, numFrames);
}

void Linear::processDirect(float** input, float** output, int numFrames)
{
    updateBuffers(input, numFrames);
    const int common = std::min(inputChannels, outputChannels);
    for (int c = 0; c < common; ++c)
    {
        const float* window = inputBuffers[(size_t) c].data() + inputOffset - receptiveField + 1;
        for (int m = 0; m < numFrames; ++m)
            output[c][m] = bias + dot(weight.data(), window + m, receptiveField);
    }
    for (int c = common; c < outputChannels; ++c)
        std::fill(output[c], output[c] + numFrames, 0.0f);
    advanceInputOffset(numFrames);
}

void Linear::processPartitionedFft(float** input, float** output, int numFrames)
{
    updateBuffers(input, numFrames);
    auto& fft = *convolver;
    const int common = std::min(inputChannels, outputChannels);
    const int head = fft.getHeadLength();
    for (int m = 0; m < numFrames; ++m)
    {
        for (int c = 0; c < common; ++c)
        {
            const float* history = inputBuffers[(size_t) c].data();
            const float pending = fft.takePending(c);
            const float direct = dot(headWeight.data(), history + inputOffset + m - head + 1, head);
            output[c][m] = direct + bias + pending;
            // The history copy, not input[c][m]: output may be the same memory as input.
            fft.push(c, history[inputOffset + m]);
        }
        for (int c = common; c < outputChannels; ++c)
            output[c][m] = 0.0f;
        fft.advance();
    }
    advanceInputOffset(numFrames);
}

} // namespace nam
