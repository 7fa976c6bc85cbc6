#include "layers/RingBuffer.h"

namespace nam
{
void RingBuffer::reset(int channels, int maximumBufferSize)
{
    maxBufferSize = maximumBufferSize;
    storage = Eigen::MatrixXf::Zero(channels, (Eigen::Index) maximumBufferSize + 2 * (Eigen::Index) maxLookback);
    writePosition = maxLookback;
}

void RingBuffer::rewind() noexcept
{
    if (maxLookback > 0)
        storage.leftCols(maxLookback) = storage.middleCols(writePosition - maxLookback, maxLookback);
    writePosition = maxLookback;
}

void RingBuffer::write(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept
{
    if (needsRewind(numFrames))
        rewind();
    storage.middleCols(writePosition, numFrames) = input.leftCols(numFrames);
}

} // namespace nam
