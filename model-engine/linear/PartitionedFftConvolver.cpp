#include "linear/PartitionedFftConvolver.h"

#include "core/ModelCost.h"
#include "linear/LinearConfig.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>

namespace nam::linear
{
PartitionedFftConvolver::PartitionedFftConvolver(const std::vector<float>& rawTaps, int channelCount)
{
    const int receptiveField = (int) rawTaps.size();
    partitionSize = partitionSizeFor(receptiveField);
    fftSize = 2 * partitionSize;
    ringSize = 4 * partitionSize;
    ringMask = ringSize - 1; // P is a power of two
    headLength = std::min(partitionSize, receptiveField);
    const int tail = receptiveField - headLength;
    partitionCount = tail > 0 ? (tail + partitionSize - 1) / partitionSize : 0;

    std::vector<float> block((size_t) fftSize);
    partitionSpectra.assign((size_t) partitionCount, std::vector<Complex>((size_t) fftSize));
    for (int i = 0; i < partitionCount; ++i)
    {
        std::fill(block.begin(), block.end(), 0.0f);
        const int first = headLength + i * partitionSize;
        const int count = std::min(partitionSize, receptiveField - first);
        std::copy(rawTaps.begin() + first, rawTaps.begin() + first + count, block.begin());
        transform.fwd(partitionSpectra[(size_t) i].data(), block.data(), fftSize);
    }

    channels.resize((size_t) channelCount);
    for (auto& state : channels)
    {
        state.inputBlock.assign((size_t) fftSize, 0.0f);
        state.spectra.assign((size_t) partitionCount, std::vector<Complex>((size_t) fftSize));
        state.outputRing.assign((size_t) ringSize, 0.0f);
    }
    accumulator.assign((size_t) fftSize, Complex());
    timeBuffer.assign((size_t) fftSize, 0.0f);

    if (partitionCount > 0)
    {
        // The transform builds its plans and scratch storage on first use; do it here, not
        // on the audio thread.
        std::fill(block.begin(), block.end(), 0.0f);
        transform.fwd(accumulator.data(), block.data(), fftSize);
        transform.inv(timeBuffer.data(), accumulator.data(), fftSize);
    }
}

void PartitionedFftConvolver::addCost(ModelCost& cost, int receptiveField, int channelCount)
{
    // As the constructor allocates (and a reset, after freeing the last one).
    const int P = partitionSizeFor(receptiveField);
    const double N = 2.0 * P;
    const int head = std::min(P, receptiveField);
    const double partitions = receptiveField > head ? std::ceil((double) (receptiveField - head) / P) : 0.0;
    const double spectrumBytes = N * sizeof(Complex);
    const double vectorBytes = sizeof(std::vector<Complex>);

    // The taps' spectra, then each channel's input block, spectrum history and output ring.
    cost.holdBytes(partitions * vectorBytes, ModelCost::building);
    cost.holdBlocks(partitions, spectrumBytes, ModelCost::building);
    cost.holdBytes(channelCount * (double) sizeof(ChannelState), ModelCost::building);
    cost.holdBlocks(channelCount, N * sizeof(float), ModelCost::building);
    cost.holdBlocks(channelCount, partitions * vectorBytes, ModelCost::building);
    cost.holdBlocks(channelCount * partitions, spectrumBytes, ModelCost::building);
    cost.holdBlocks(channelCount, 4.0 * P * sizeof(float), ModelCost::building);
    cost.holdBytes(spectrumBytes, ModelCost::building);
    cost.holdFloats(N, ModelCost::building);
    // The transform's plans and scratch for size N (twiddles, half-size work buffers).
    if (partitions > 0)
        cost.holdBytes(4.0 * spectrumBytes, ModelCost::building);

    // Per sample and channel: the head's dot product, and every P samples one forward and one
    // inverse real transform (about 2.5 N log2 N operations each), the half spectrum (N / 2 + 1
    // complex multiply-adds, 4 real ones each) of every partition, and the output ring's N sums.
    // The spectra (the taps' and each channel's history) are read whole every P samples.
    const double transforms = partitions > 0 ? 2.0 * 2.5 * N * std::log2(N) : 0.0;
    const double bins = N / 2.0 + 1.0;
    cost.addDirectMultiplyAdds(channelCount * (double) head);
    cost.addFftOperations(channelCount * (transforms + partitions * 4.0 * bins + N + P) / P);
    const double spectra = (1.0 + channelCount) * partitions * bins * sizeof(Complex);
    cost.addStreamedBytes(spectra / P, spectra);
}

void PartitionedFftConvolver::processPartition(ChannelState& state) noexcept
{
    using ArrayMap = Eigen::Map<Eigen::ArrayXcf>;
    using ConstArrayMap = Eigen::Map<const Eigen::ArrayXcf>;

    transform.fwd(state.spectra[(size_t) state.historyIndex].data(), state.inputBlock.data(), fftSize);

    // The real inverse reads bins 0..N/2 only (the rest is their conjugate mirror), so only
    // those are accumulated.
    const Eigen::Index bins = fftSize / 2 + 1;
    ArrayMap acc(accumulator.data(), bins);
    acc.setZero();
    for (int i = 0; i < partitionCount; ++i)
    {
        int h = state.historyIndex - i;
        if (h < 0)
            h += partitionCount;
        acc += ConstArrayMap(state.spectra[(size_t) h].data(), bins) *
               ConstArrayMap(partitionSpectra[(size_t) i].data(), bins);
    }
    transform.inv(timeBuffer.data(), accumulator.data(), fftSize);

    // The block ended at the current sample s; its contributions start at s + 1 (the head
    // covers the first P taps). The last value of the circular result is always zero.
    const std::int64_t base = sampleCounter + 1 + headLength - partitionSize;
    for (int t = 0; t < fftSize - 1; ++t)
        state.outputRing[(size_t) ((base + t) & ringMask)] += timeBuffer[(size_t) t];

    std::fill(state.inputBlock.begin(), state.inputBlock.begin() + partitionSize, 0.0f);
    if (++state.historyIndex == partitionCount)
        state.historyIndex = 0;
    state.fill = 0;
}

} // namespace nam::linear
