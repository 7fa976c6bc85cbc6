#include "core/Buffer.h"

#include "core/ModelCost.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nam
{
size_t Buffer::historyLength(int numFrames, int rf)
{
    const int64_t minimum = 32 * (int64_t) numFrames + rf;
    int64_t length = 2;
    while (length < minimum)
        length *= 2;
    return (size_t) length;
}

void Buffer::addHistoryCost(ModelCost& cost, int inChannels, int outChannels, int rf, int maxFrames)
{
    // As prepareBuffers sizes them.
    maxFrames = std::max(1, maxFrames);
    const double length = (double) historyLength(maxFrames, rf);
    cost.holdBlocks(inChannels, 4.0 * length, ModelCost::preparing);
    cost.holdBlocks(outChannels, 4.0 * maxFrames, ModelCost::preparing);
    cost.holdBytes(((double) inChannels + outChannels) * sizeof(std::vector<float>), ModelCost::building);
}

Buffer::Buffer(int inChannels, int outChannels, int rf, double expectedRate)
    : DSP(inChannels, outChannels, expectedRate)
{
    setReceptiveField(rf);
}

void Buffer::setReceptiveField(int n)
{
    if (n < 0 || n > kMaxReceptiveField)
        throw std::runtime_error("Receptive field " + std::to_string(n) + " is outside 0.." +
                                 std::to_string(kMaxReceptiveField));
    // The history waits for the block size: sized now for 32 blocks it did not know, it would
    // hold 32 times the receptive field for good, gigabytes for a long one.
    receptiveField = n;
    inputBuffers.assign((size_t) inputChannels, std::vector<float>());
    outputBuffers.assign((size_t) outputChannels, std::vector<float>());
    inputOffset = n;
}

void Buffer::prepareBuffers(int maxFrames)
{
    maxFrames = std::max(1, maxFrames);
    const size_t length = historyLength(maxFrames, receptiveField);
    for (auto& b : inputBuffers)
        if (b.size() < length)
            b.assign(length, 0.0f);
    for (auto& b : outputBuffers)
        b.reserve((size_t) maxFrames);
}

void Buffer::updateBuffers(float** input, int numFrames)
{
    const size_t minimum = (size_t) (32 * (int64_t) numFrames + receptiveField);
    for (auto& b : inputBuffers)
        if (b.size() < minimum)
            b.assign(historyLength(numFrames, receptiveField), 0.0f); // growing discards the history

    if ((size_t) (inputOffset + numFrames) > inputBuffers[0].size())
        rewindBuffers();

    for (size_t c = 0; c < inputBuffers.size(); ++c)
        std::copy(input[c], input[c] + numFrames, inputBuffers[c].begin() + inputOffset);

    for (auto& b : outputBuffers)
    {
        b.resize((size_t) numFrames);
        std::fill(b.begin(), b.end(), 0.0f);
    }
}

void Buffer::rewindBuffers()
{
    // The offset never drops below the receptive field, so the source never lies before the
    // destination and a forward copy is safe.
    for (auto& b : inputBuffers)
        std::copy(b.begin() + (inputOffset - receptiveField), b.begin() + inputOffset, b.begin());
    inputOffset = receptiveField;
}

} // namespace nam
