#pragma once

#include <memory>

namespace nam
{
/// The thread-local default that a new model copies into its warm-up-on-reset flag.
/// True on every thread until changed; the loaders set it around one construction.
bool getDefaultWarmUpOnReset() noexcept;
void setDefaultWarmUpOnReset(bool value) noexcept;

/// Base of every neural model: a block processor with fixed channel counts.
///
/// Signals are passed as one pointer per channel to numFrames floats.
/// Lifecycle: construct (loading thread) -> reset(rate, maxBlock) -> process() with
/// 1..maxBlockSize frames per call (one thread at a time, normally the audio thread).
class DSP
{
public:
    /// Throws std::runtime_error "Channel counts must be positive" when either count is <= 0.
    DSP(int inChannels, int outChannels, double expectedSampleRate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    /// Runs getWarmUpSampleCount() samples of silence (rounded up to whole blocks) through
    /// process(). Allocates: never call on the audio thread.
    virtual void warmUp();

    /// input: inputChannels pointers, output: outputChannels pointers, each to numFrames
    /// floats; 1 <= numFrames <= getMaxBlockSize(). The base copies the common channels
    /// and clears the rest.
    virtual void process(float** input, float** output, int numFrames);

    /// Samples of silence needed before the output is settled (0 in the base).
    virtual int getWarmUpSampleCount() const;

    /// Records the rate, sizes the model for maxBlockSize and warms it up when enabled.
    virtual void reset(double sampleRate, int maxBlockSize);
    virtual void setWarmUpOnReset(bool warmUpOnReset);
    /// Sizes work buffers for blocks of up to maxBlockSize frames (allocates).
    virtual void setMaxBlockSize(int maxBlockSize);

    int getInputChannels() const noexcept { return inputChannels; }
    int getOutputChannels() const noexcept { return outputChannels; }
    double getExpectedSampleRate() const noexcept { return expectedSampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    bool getWarmUpOnReset() const noexcept { return warmUpOnReset; }
    bool hasResetSampleRate() const noexcept { return resetSampleRatePresent; }
    double getResetSampleRate() const noexcept { return resetSampleRate; }

    bool hasLoudness() const noexcept { return loudnessPresent; }
    double getLoudness() const noexcept { return loudness; }
    void setLoudness(double value) noexcept;
    bool hasInputLevel() const noexcept { return inputLevelPresent; }
    float getInputLevel() const noexcept { return inputLevel; }
    void setInputLevel(float dbu) noexcept;
    bool hasOutputLevel() const noexcept { return outputLevelPresent; }
    float getOutputLevel() const noexcept { return outputLevel; }
    void setOutputLevel(float dbu) noexcept;

protected:
    bool loudnessPresent = false;
    double loudness = 0.0;
    double expectedSampleRate = -1.0;
    bool resetSampleRatePresent = false;
    double resetSampleRate = -1.0;
    int maxBlockSize = 0;
    bool warmUpOnReset = true;
    int inputChannels = 0;
    int outputChannels = 0;
    bool inputLevelPresent = false;
    float inputLevel = 0.0f;
    bool outputLevelPresent = false;
    float outputLevel = 0.0f;
};

} // namespace nam
