#pragma once

#include <complex>
#include <cstdint>
#include <unsupported/Eigen/FFT>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::linear
{
/// Uniformly partitioned FFT convolution of the taps beyond the first P ("head"), which the
/// Linear model computes directly, so the whole response has no latency.
///
/// Per frame and channel the owner calls takePending() (this sample's contributions of all
/// partitions), adds its head and bias, then push() with the input sample; after all
/// channels of a frame, advance(). Everything is sized at construction: the real-time calls
/// allocate nothing.
class PartitionedFftConvolver
{
public:
    using Complex = std::complex<float>;

    /// rawTaps: the receptive field's taps in file order (tap k weighs the input k samples
    /// back); channels: how many independent channels are filtered. Allocates.
    PartitionedFftConvolver(const std::vector<float>& rawTaps, int channels);

    /// Adds to cost what a convolver of receptiveField taps over channels holds, and its work
    /// per sample (direct head included).
    static void addCost(ModelCost& cost, int receptiveField, int channels);

    int getPartitionSize() const noexcept { return partitionSize; }
    int getFftSize() const noexcept { return fftSize; }
    int getHeadLength() const noexcept { return headLength; }
    int getPartitionCount() const noexcept { return partitionCount; }

    /// Returns and clears the channel's pending output for the current sample.
    float takePending(int channel) noexcept
    {
        auto& slot = channels[(size_t) channel].outputRing[(size_t) (sampleCounter & ringMask)];
        const float value = slot;
        slot = 0.0f;
        return value;
    }

    /// Collects the channel's current input sample; runs a partition step every P samples.
    void push(int channel, float x) noexcept
    {
        if (partitionCount == 0)
            return;
        auto& state = channels[(size_t) channel];
        state.inputBlock[(size_t) state.fill++] = x;
        if (state.fill == partitionSize)
            processPartition(state);
    }

    /// Moves to the next sample (all channels together).
    void advance() noexcept { ++sampleCounter; }

private:
    struct ChannelState
    {
        std::vector<float> inputBlock;             // N: P samples, then P zeros
        std::vector<std::vector<Complex>> spectra; // partitionCount x N, a ring
        std::vector<float> outputRing;             // 4P, indexed by sample counter
        int fill = 0;
        int historyIndex = 0;
    };

    void processPartition(ChannelState& state) noexcept;

    Eigen::FFT<float> transform;
    int partitionSize = 0;
    int fftSize = 0;
    int headLength = 0;
    int partitionCount = 0;
    int ringSize = 0;
    std::int64_t ringMask = 0;
    std::int64_t sampleCounter = 0;
    std::vector<std::vector<Complex>> partitionSpectra; // partitionCount x N
    std::vector<ChannelState> channels;
    std::vector<Complex> accumulator; // N
    std::vector<float> timeBuffer;    // N
};

} // namespace nam::linear
