/*
 * Keeps a convolution's input history in one matrix: reset zeroes it, writes go forward from the
 * write position, and a rewind moves the needed history to the front.
 */
#include "layers/RingBuffer.h"

#include <cstring>

namespace nam
{
void RingBuffer::reset(int channels, int maximumBufferSize)
{
    maxBufferSize = maximumBufferSize;
    // With lookback 4 and maximum 8, the matrix is 16 columns wide and writing starts at column 4,
    // so columns 0-3 are silent history.
    storage = Eigen::MatrixXf::Zero(channels, (Eigen::Index) maximumBufferSize + 2 * (Eigen::Index) maxLookback);
    writePosition = maxLookback;
}

void RingBuffer::rewind() noexcept
{
    if (maxLookback > 0)
        storage.leftCols(maxLookback) = storage.middleCols(writePosition - maxLookback, maxLookback);
    writePosition = maxLookback;
}

float* RingBuffer::writeSlot(int numFrames) noexcept
{
    if (needsRewind(numFrames))
        rewind();
    return storage.data() + (Eigen::Index) writePosition * storage.rows();
}

void RingBuffer::write(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept
{
    float* destination = writeSlot(numFrames);
    if (input.data() == destination && input.outerStride() == storage.rows())
        return; // the producer wrote it in place
    // Matching strides mean both sides are contiguous, so one memcpy copies all numFrames columns.
    if (input.outerStride() == storage.rows())
        std::memcpy(destination, input.data(), sizeof(float) * (size_t) storage.rows() * (size_t) numFrames);
    else
        storage.middleCols(writePosition, numFrames) = input.leftCols(numFrames);
}

} // namespace nam
