/*
 * Validates, costs, builds and runs a ConvNet. checkSizes bounds the sizes and the total state,
 * and checkConfiguration adds the exact weight count. The constructor calls checkConfiguration
 * inside the Buffer base initialiser, so nothing sized from the file exists before it passes; it
 * then reads every block and the head from one weight cursor. addCost mirrors what the constructor
 * and setMaxBlockSize allocate. At run time, process splits an oversized block into pieces.
 * processBlock copies the input through the Buffer history into blockInput, chains each block's
 * output matrix into the next, and copies the head's output back to the caller.
 */
#include "convnet/ConvNet.h"

#include "core/ModelCost.h"
#include "core/ModelLimits.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam::convnet
{
namespace
{
// Shared by both weight-count checks, so a short list and a list with leftovers report the same
// message.
const char* const kCountText = "Didn't touch all the weights when initializing ConvNet";

// Grouped convolutions need both channel counts divisible by groups; in 6, out 8, groups 4 throws
// on the input count.
void checkDivisible(int in, int out, int groups)
{
    if (in % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
    if (out % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
}
} // namespace

int ConvNet::checkSizes(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                        bool /*batchNorm*/, int groups)
{
    // The same order as building: channel counts, then block by block.
    if (inChannels <= 0 || outChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    limits::checkRange("ConvNet in_channels", inChannels, 1, limits::kMaxChannels);
    limits::checkRange("ConvNet out_channels", outChannels, 1, limits::kMaxChannels);
    limits::checkRange("ConvNet channels", channels, 1, limits::kMaxChannels);
    limits::checkRange("ConvNet groups", groups, 1, limits::kMaxChannels);
    // Checked before max_element, which needs at least one element to dereference.
    if (dilations.empty())
        throw std::runtime_error("ConvNet dilations must not be empty.");
    for (int d : dilations)
        limits::checkRange("ConvNet dilation", d, 1, limits::kMaxReceptiveField);
    const int largest = *std::max_element(dilations.begin(), dilations.end());

    // Every term is below 2^32 and the sum stops at kMaxStateFloats, so nothing overflows.
    int64_t stateFloats = (int64_t) inChannels * (int64_t) Buffer::historyLength(limits::kPreparedBlockSize, largest);
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const int64_t in = i == 0 ? inChannels : channels;
        checkDivisible((int) in, channels, groups);
        // A depthwise block has one tap pair per channel, 2*in taps rather than 2*channels*in.
        const bool depthwise = groups == in && in == channels;
        // Taps, then a history of 2*dilation frames per input channel, then 2*channels more; in =
        // channels = 16, groups 1, dilation 4 gives 512 + 128 + 32 = 672.
        stateFloats += (depthwise ? 2 * in : 2 * channels * in) + in * 2 * dilations[i] + 2 * (int64_t) channels;
        // Tested after every block, so the running sum never grows by more than one block's terms
        // past the limit.
        if (stateFloats > kMaxStateFloats)
            throw std::runtime_error("ConvNet needs more than " + std::to_string(kMaxStateFloats) +
                                     " values of weights and history; it is refused.");
    }
    return largest;
}

int ConvNet::checkConfiguration(int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                                bool batchNorm, int groups, size_t weightCount)
{
    const int largest = checkSizes(inChannels, outChannels, channels, dilations, batchNorm, groups);
    int64_t needed = 0;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const int64_t in = i == 0 ? inChannels : channels;
        // Each block has two taps per output and per input in its group, then 4C+1 batch-norm
        // values or C conv biases; in 1, channels 16, groups 1 with batch norm gives 32 + 65 = 97.
        needed += 2 * channels * in / groups + (batchNorm ? 4 * (int64_t) channels + 1 : channels);
    }
    // The head has outChannels*channels weights plus outChannels biases; 1 output over 16 channels
    // gives 17.
    needed += (int64_t) outChannels * (channels + 1);
    if (needed != (int64_t) weightCount)
        throw std::runtime_error(kCountText);
    return largest;
}

void ConvNet::addCost(ModelCost& cost, int inChannels, int outChannels, int channels, const std::vector<int>& dilations,
                      bool batchNorm, const activations::ActivationConfig& activation, int groups, int maxFrames)
{
    // As the constructor and setMaxBlockSize allocate.
    const int largest = *std::max_element(dilations.begin(), dilations.end());
    const double C = channels, M = maxFrames;
    // Begins at 1, like the constructor's warmUpCount, and each dilation is added below.
    double warmUp = 1.0;
    Buffer::addHistoryCost(cost, inChannels, outChannels, largest, maxFrames);
    cost.holdBytes((double) dilations.size() * sizeof(ConvNetBlock), ModelCost::building);
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        // The convolution carries a bias only when there is no batch norm.
        Conv1D::addCost(cost, i == 0 ? inChannels : channels, channels, 2, !batchNorm, dilations[i], groups, maxFrames);
        if (batchNorm)
        {
            cost.holdFloats(C, ModelCost::building); // scale
            cost.holdFloats(C, ModelCost::building); // offset
            cost.addPass(C, 1.0, 1.0);
        }
        cost.holdFloats(C * M, ModelCost::preparing); // the block's output
        cost.addPass(C, 1.0, 1.0);                    // copied from the convolution's
        activations::addActivationCost(cost, activation, C);
        cost.addLayerCalls(1.0);
        warmUp += dilations[i];
    }
    cost.holdFloats(inChannels * M, ModelCost::preparing);  // block 0's input
    cost.holdFloats(outChannels * M, ModelCost::preparing); // the head's output
    cost.holdFloats(outChannels * C, ModelCost::building);  // head weight
    cost.holdFloats(outChannels, ModelCost::building);      // head bias
    cost.holdBytes(((double) inChannels + outChannels) * sizeof(float*), ModelCost::building);
    cost.addPass(2.0 * inChannels, 1.0, 1.0); // into the history, and from it into block 0's input
    cost.addProduct(outChannels, C, outChannels * C);
    cost.addPass(outChannels, 1.0, 1.0);
    cost.addLayerCalls(1.0);
    cost.setWarmUp(warmUp);
    cost.inputChannels = inChannels;
    cost.outputChannels = outChannels;
}

ConvNet::ConvNet(int inChannels, int outChannels, int channels, const std::vector<int>& dilations, bool batchNorm,
                 const activations::ActivationConfig& activation, int groups, const std::vector<float>& weights,
                 double expectedRate)
    : Buffer(inChannels, outChannels,
             checkConfiguration(inChannels, outChannels, channels, dilations, batchNorm, groups, weights.size()),
             expectedRate)
{
    WeightCursor it(weights);
    blocks.resize(dilations.size());
    // Matches getWarmUpSampleCount; dilations 1, 2, 4, 8 give 16.
    warmUpCount = 1;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        blocks[i].setWeights(i == 0 ? inChannels : channels, channels, dilations[i], batchNorm, activation, groups, it);
        warmUpCount += dilations[i];
    }
    // Read from the same cursor after the last block, so the head's weights follow every block's
    // in the file.
    head = Head(channels, outChannels, it);
    pieceInput.resize((size_t) inChannels);
    pieceOutput.resize((size_t) outChannels);
    // A final guard that the cursor consumed every value.
    if (!it.atEnd())
        throw std::runtime_error(kCountText);
}

void ConvNet::setMaxBlockSize(int newMaxBlockSize)
{
    DSP::setMaxBlockSize(newMaxBlockSize);
    // At least one frame, so the history and work matrices have a column even when 0 is passed.
    const int frames = std::max(1, newMaxBlockSize);
    prepareBuffers(frames);
    for (auto& b : blocks)
        b.setMaxBufferSize(frames);
    // Zeroed, so rows or columns not written by a short block never hold stale data.
    blockInput = Eigen::MatrixXf::Zero(inputChannels, frames);
    headOutput = Eigen::MatrixXf::Zero(outputChannels, frames);
}

void ConvNet::process(float** input, float** output, int numFrames) noexcept
{
    // The work buffers hold maxBlockSize frames: a longer block (outside the contract) is run
    // in pieces rather than written past them, and an unsized model outputs silence.
    if (numFrames <= maxBlockSize)
    {
        processBlock(input, output, numFrames);
        return;
    }
    // Here numFrames exceeds maxBlockSize. A size of 0 or less would make the piece loop below
    // never advance, so silence is written instead.
    if (maxBlockSize <= 0)
    {
        for (int o = 0; o < outputChannels; ++o)
            std::fill(output[o], output[o] + numFrames, 0.0f);
        return;
    }
    // With maxBlockSize 256 and numFrames 600, the pieces are 256, 256 and 88 frames, each with
    // the caller's pointers shifted by start.
    for (int start = 0; start < numFrames; start += maxBlockSize)
    {
        // The pointer vectors were sized in the constructor, so building each piece allocates
        // nothing.
        for (int c = 0; c < inputChannels; ++c)
            pieceInput[(size_t) c] = input[c] + start;
        for (int o = 0; o < outputChannels; ++o)
            pieceOutput[(size_t) o] = output[o] + start;
        processBlock(pieceInput.data(), pieceOutput.data(), std::min(maxBlockSize, numFrames - start));
    }
}

void ConvNet::processBlock(float** input, float** output, int numFrames) noexcept
{
    // The new frames enter the Buffer's history first; block 0 reads them back from inputOffset.
    updateBuffers(input, numFrames);
    for (int c = 0; c < inputChannels; ++c)
        blockInput.row(c).head(numFrames) =
            Eigen::Map<const Eigen::RowVectorXf>(inputBuffers[(size_t) c].data() + inputOffset, numFrames);

    // Walking a pointer passes each block's output matrix to the next without copying it.
    const Eigen::MatrixXf* x = &blockInput;
    for (auto& b : blocks)
    {
        b.process(*x, numFrames);
        x = &b.getOutputMatrix();
    }
    head.process(*x, headOutput, numFrames);

    for (int o = 0; o < outputChannels; ++o)
        for (int m = 0; m < numFrames; ++m)
            output[o][m] = headOutput(o, m);
    // Advanced only after everything has been read, so the next call finds this block's frames in
    // the history.
    advanceInputOffset(numFrames);
}

} // namespace nam::convnet
