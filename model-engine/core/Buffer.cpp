#include "core/Buffer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
size_t historyLengthFor(int numFrames, int receptiveField)
{
    const int64_t minimum = 32 * (int64_t) numFrames + receptiveField;
    int64_t length = 2;
    while (length < minimum)
        length *= 2;
    return (size_t) length;
}
} // namespace

Buffer::Buffer(int inChannels, int outChannels, int rf, double expectedRate)
    : DSP(inChannels, outChannels, expectedRate)
{
    setReceptiveField(rf);
}

void Buffer::checkHistorySize(int inChannels, int rf)
{
    const auto samples = limits::checkedMul(limits::checkedMul(32, rf), inChannels);
    if (samples > limits::kMaxHistorySamples)
        throw std::runtime_error("Input history of " + std::to_string(inChannels) + " channels x 32 x " +
                                 std::to_string(rf) + " samples exceeds the limit of " +
                                 std::to_string(limits::kMaxHistorySamples) + " samples");
}

void Buffer::setReceptiveField(int n)
{
    if (n < 0 || n > kMaxReceptiveField)
        throw std::runtime_error("Receptive field " + std::to_string(n) + " is outside 0.." +
                                 std::to_string(kMaxReceptiveField));
    checkHistorySize(inputChannels, n);
    receptiveField = n;
    inputBuffers.assign((size_t) inputChannels, std::vector<float>(32 * (size_t) n, 0.0f));
    outputBuffers.assign((size_t) outputChannels, std::vector<float>());
    inputOffset = n;
}

void Buffer::prepareBuffers(int maxFrames)
{
    maxFrames = std::max(1, maxFrames);
    const size_t length = historyLengthFor(maxFrames, receptiveField);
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
            b.assign(historyLengthFor(numFrames, receptiveField), 0.0f); // growing discards the history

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
