/*
 * Implements the model base. Construction checks the channel counts and copies the thread-local
 * warm-up default. reset records the rate, sizes the model through the virtual setMaxBlockSize and
 * warms it up when enabled. warmUp feeds silent blocks through the virtual process, whose base
 * version copies the shared channels and zeroes any extra outputs.
 */
#include "core/DSP.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace nam
{
namespace
{
// Per thread, so a loader changing it around one construction leaves models built on other threads
// with their own default.
thread_local bool defaultWarmUpOnReset = true;
}

bool getDefaultWarmUpOnReset() noexcept { return defaultWarmUpOnReset; }
void setDefaultWarmUpOnReset(bool value) noexcept { defaultWarmUpOnReset = value; }

DSP::DSP(int inChannels, int outChannels, double expectedRate)
    : expectedSampleRate(expectedRate),
      warmUpOnReset(defaultWarmUpOnReset),
      inputChannels(inChannels),
      outputChannels(outChannels)
{
    if (inChannels <= 0 || outChannels <= 0)
        throw std::runtime_error("Channel counts must be positive");
}

void DSP::warmUp()
{
    // A model never sized gets 4096-frame buffers before the silent blocks run.
    if (maxBlockSize == 0)
        setMaxBlockSize(4096);

    const int count = getWarmUpSampleCount();
    if (count <= 0)
        return;

    // At least 1, so the loop always advances; e.g. count 5000 with block 4096 runs two blocks,
    // 8192 samples.
    const int block = std::max(1, maxBlockSize);
    std::vector<std::vector<float>> inputs((size_t) inputChannels, std::vector<float>((size_t) block, 0.0f));
    std::vector<std::vector<float>> outputs((size_t) outputChannels, std::vector<float>((size_t) block, 0.0f));
    std::vector<float*> in, out;
    for (auto& v : inputs)
        in.push_back(v.data());
    for (auto& v : outputs)
        out.push_back(v.data());

    // The last block is not shortened: the model sees count rounded up to whole blocks.
    for (long long processed = 0; processed < count; processed += block)
        process(in.data(), out.data(), block);
}

void DSP::process(float** input, float** output, int numFrames)
{
    const int common = std::min(inputChannels, outputChannels);
    for (int c = 0; c < common; ++c)
        std::memmove(output[c], input[c], sizeof(float) * (size_t) numFrames);
    for (int c = common; c < outputChannels; ++c)
        std::fill(output[c], output[c] + numFrames, 0.0f);
}

int DSP::getWarmUpSampleCount() const { return 0; }

void DSP::reset(double sampleRate, int newMaxBlockSize)
{
    resetSampleRate = sampleRate;
    resetSampleRatePresent = true;
    setMaxBlockSize(newMaxBlockSize);
    if (warmUpOnReset)
        warmUp();
}

void DSP::setWarmUpOnReset(bool value) { warmUpOnReset = value; }
void DSP::setMaxBlockSize(int value) { maxBlockSize = value; }

void DSP::setLoudness(double value) noexcept
{
    loudness = value;
    loudnessPresent = true;
}

void DSP::setInputLevel(float dbu) noexcept
{
    inputLevel = dbu;
    inputLevelPresent = true;
}

void DSP::setOutputLevel(float dbu) noexcept
{
    outputLevel = dbu;
    outputLevelPresent = true;
}

} // namespace nam
