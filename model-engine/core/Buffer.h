#pragma once

#include "core/DSP.h"
#include "core/ModelLimits.h"

#include <vector>

namespace nam
{
class ModelCost;

/// Base of models whose output depends on a window of past input (Linear, ConvNet).
///
/// Per input channel it keeps a linear history: inputBuffers[c][inputOffset - receptiveField
/// .. inputOffset - 1] are the samples before the current block, and the current block is
/// written from inputOffset on. The buffers grow in powers of two and are rewound by copying
/// the last receptiveField samples to the front, at most once every 32 blocks.
class Buffer : public DSP
{
public:
    /// Largest receptive field accepted (about 21 s at 48 kHz), far above any real model;
    /// bounds the history allocation a damaged file can ask for.
    static constexpr int kMaxReceptiveField = limits::kMaxReceptiveField;

    /// Throws std::runtime_error when receptiveField is negative or above kMaxReceptiveField.
    /// Allocates no history: it is sized for the blocks the model is prepared for
    /// (setMaxBlockSize through prepareBuffers), or by the first block.
    Buffer(int inChannels, int outChannels, int receptiveField, double expectedSampleRate);

    /// Samples of history per input channel kept for blocks of up to maxFrames frames: the smallest
    /// power of two (at least 2) that holds 32 blocks and the receptive field.
    static size_t historyLength(int maxFrames, int receptiveField);
    /// Adds to cost the history and output buffers of a model of these sizes prepared for blocks
    /// of up to maxFrames frames.
    static void addHistoryCost(ModelCost& cost, int inChannels, int outChannels, int receptiveField, int maxFrames);

    /// Writes numFrames samples per channel at the input offset (growing or rewinding the
    /// history first) and sizes the output buffers to numFrames zeros.
    virtual void updateBuffers(float** input, int numFrames);
    /// Moves the receptiveField samples before the input offset to the front.
    virtual void rewindBuffers();

    int getReceptiveField() const noexcept { return receptiveField; }
    int getInputOffset() const noexcept { return inputOffset; }
    const std::vector<float>& getInputBuffer(int channel) const { return inputBuffers[(size_t) channel]; }

protected:
    void setReceptiveField(int n);
    void resetInputOffset() noexcept { inputOffset = receptiveField; }
    void advanceInputOffset(int numFrames) noexcept { inputOffset += numFrames; }
    /// Grows the history and reserves the outputs so that blocks of up to maxFrames never
    /// allocate in updateBuffers. Growing clears the history. Call from setMaxBlockSize.
    void prepareBuffers(int maxFrames);

    int receptiveField = 0;
    int inputOffset = 0;
    std::vector<std::vector<float>> inputBuffers;
    std::vector<std::vector<float>> outputBuffers;
};

} // namespace nam
