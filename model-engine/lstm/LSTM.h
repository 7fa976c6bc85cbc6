#pragma once

#include "core/DSP.h"
#include "lstm/LSTMCell.h"

#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::lstm
{
/// A stack of LSTM layers run one frame at a time, followed by a linear head.
///
/// Each frame, input channel c goes to entry c of the input vector; layer 0 reads its first
/// inputSize entries, each later layer the hidden state of the one before; the head maps the
/// last hidden state (H values) to the output channels:
/// output = headWeight (outChannels x H) * h + headBias (outChannels).
/// The state is never reset: it starts from the values stored in the file, and warm-up runs
/// half a second of silence so it settles before real audio.
class LSTM : public DSP
{
public:
    /// Largest accepted "num_layers", "input_size" and "hidden_size"; they size vectors that
    /// the weight count alone does not bound (a zero hidden size needs no weights). Channel
    /// counts are bounded by limits::kMaxChannels.
    static constexpr int kMaxLayers = 1024;
    static constexpr int kMaxSize = 65536;

    /// Weights in file order: per layer W (4H x (I+H), row by row), b (4H), initial hidden
    /// state (H), initial cell state (H); then the head weight (row by row) and the head bias.
    /// Values after the head bias are ignored. Throws std::runtime_error when a size is out
    /// of range or the list is too short; nothing large is allocated before that check.
    LSTM(int numLayers, int inputSize, int hiddenSize, int inChannels, int outChannels,
         const std::vector<float>& weights, double expectedSampleRate);

    /// Number of weight values the sizes need, in checked 64-bit arithmetic. Throws
    /// std::runtime_error when a size is out of range.
    static int64_t requiredWeightCount(int numLayers, int inputSize, int hiddenSize, int outChannels);
    /// The constructor's checks, for a list of weightCount weights.
    static void checkConfiguration(int numLayers, int inputSize, int hiddenSize, int inChannels, int outChannels,
                                   std::size_t weightCount);
    /// Adds to cost what a model of these sizes (passing checkConfiguration) holds, its work per
    /// sample, its warm-up at expectedSampleRate and its channels.
    static void addCost(ModelCost& cost, int numLayers, int inputSize, int hiddenSize, int inChannels, int outChannels,
                        double expectedSampleRate);
    /// The warm-up of a model expecting sampleRate: int(0.5 x sampleRate), at least 1.
    static int warmUpSamplesAt(double sampleRate) noexcept;

    void process(float** input, float** output, int numFrames) noexcept override;
    /// int(0.5 x expected sample rate), at least 1 (also for a model without a rate).
    int getWarmUpSampleCount() const noexcept override;

    int getNumLayers() const noexcept { return (int) layers.size(); }
    int getHiddenSize() const noexcept { return hiddenSize; }

private:
    void step() noexcept;

    int inputSize;
    int hiddenSize;
    Eigen::MatrixXf headWeight;
    Eigen::VectorXf headBias;
    std::vector<LSTMCell> layers;
    Eigen::VectorXf input;
    Eigen::VectorXf output;
};

} // namespace nam::lstm
