#pragma once

#include "core/Buffer.h"
#include "linear/LinearConfig.h"
#include "linear/PartitionedFftConvolver.h"

#include <memory>
#include <vector>

namespace nam
{
/// A finite impulse response per channel: y(s) = bias + sum_k tap[k] * x(s - k), with the
/// input before the first block taken as zero. Channels below min(inputs, outputs) are
/// filtered with the same taps; further output channels are silent.
///
/// Two paths give the same result: a direct dot product per sample, and a uniformly
/// partitioned FFT convolution whose first partition is computed directly (no latency).
/// After setMaxBlockSize / reset, process() allocates nothing for blocks up to that size.
class Linear : public Buffer
{
public:
    /// Checks the configuration against the weights before anything is allocated: channel
    /// counts (std::runtime_error "Channel counts must be positive" when not above 0, at most
    /// limits::kMaxChannels), receptive field (1 to limits::kMaxReceptiveField), then the weight
    /// count ("Params vector does not match expected size based on architecture parameters").
    Linear(const linear::LinearConfig& config, std::vector<float>&& weights, double expectedSampleRate);

    /// The constructor's checks, for a list of weightCount weights.
    static void checkConfiguration(const linear::LinearConfig& config, std::size_t weightCount);
    /// Adds to cost what a model of config holds once prepared for blocks of up to maxFrames
    /// frames, its work per sample and its channel counts. config must pass checkConfiguration.
    static void addCost(ModelCost& cost, const linear::LinearConfig& config, int maxFrames);

    void process(float** input, float** output, int numFrames) override;
    /// Sizes the input history and output buffers for blocks of up to maxBlockSize frames and
    /// rebuilds the FFT convolver (empty partition history). Allocates.
    void setMaxBlockSize(int maxBlockSize) override;

    /// Sets the active path from the configured implementation; builds or drops the convolver.
    void selectImplementation();

    linear::Implementation getImplementation() const noexcept { return implementation; }
    /// Direct or PartitionedFft.
    linear::Implementation getActivePath() const noexcept { return activePath; }
    /// The convolver while the FFT path is active, else nullptr.
    const linear::PartitionedFftConvolver* getConvolver() const noexcept { return convolver.get(); }
    float getBias() const noexcept { return bias; }

private:
    void setupPartitionedFft();
    void processDirect(float** input, float** output, int numFrames);
    void processPartitionedFft(float** input, float** output, int numFrames);

    std::vector<float> weight;     // receptiveField taps, reversed: weight[t] = tap[rf - 1 - t]
    std::vector<float> headWeight; // the first head-length taps, reversed the same way
    float bias = 0.0f;
    std::vector<float> rawTaps; // file order
    linear::Implementation implementation = linear::Implementation::Auto;
    linear::Implementation activePath = linear::Implementation::Direct;
    std::unique_ptr<linear::PartitionedFftConvolver> convolver;
};

} // namespace nam
