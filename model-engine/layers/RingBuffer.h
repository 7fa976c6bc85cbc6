#pragma once

#include <Eigen/Dense>

namespace nam
{
/// Input history of a convolution: blocks are written forward into a channels x
/// (maximum buffer size + 2 x maximum lookback) matrix and the last maximum-lookback columns
/// are copied to the front only when the next block would not fit, so the lookback columns
/// before any frame of the current block are always contiguous.
class RingBuffer
{
public:
    /// Set before reset; 0 <= lookback.
    void setMaxLookback(int lookback) noexcept { maxLookback = lookback; }
    /// Allocates channels x (maximumBufferSize + 2 x lookback) zeros; write position = lookback,
    /// so the first block sees silence as its history.
    void reset(int channels, int maximumBufferSize);

    bool needsRewind(int numFrames) const noexcept { return writePosition + numFrames > (int) storage.cols(); }
    /// Copies the lookback columns before the write position to the front (they never overlap:
    /// a rewind only happens once the write position is past 2 x lookback).
    void rewind() noexcept;
    /// Rewinds when needed and returns the write position's first column (column stride = the
    /// ring's rows), where a producer may put the next numFrames columns itself; valid until
    /// advance. numFrames <= maximum buffer size.
    float* writeSlot(int numFrames) noexcept;
    /// Rewinds when needed, then copies the first numFrames input columns to the write position
    /// (which does not move); input already at writeSlot(numFrames) is left where it is.
    /// numFrames <= maximum buffer size; input has the ring's rows.
    void write(const Eigen::Ref<const Eigen::MatrixXf>& input, int numFrames) noexcept;
    /// numFrames columns starting lookback columns before the write position.
    auto read(int numFrames, int lookback) const noexcept
    {
        return storage.middleCols(writePosition - lookback, numFrames);
    }
    void advance(int numFrames) noexcept { writePosition += numFrames; }

    int getWritePosition() const noexcept { return writePosition; }
    int getMaxLookback() const noexcept { return maxLookback; }
    int getMaxBufferSize() const noexcept { return maxBufferSize; }
    const Eigen::MatrixXf& getStorage() const noexcept { return storage; }

private:
    Eigen::MatrixXf storage;
    int writePosition = 0;
    int maxLookback = 0;
    int maxBufferSize = 0;
};

} // namespace nam
