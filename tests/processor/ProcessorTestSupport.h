#pragma once

#include "AllocationCounter.h"
#include "TempModelFile.h"
#include "processor/TarnAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

namespace orvel::test
{
/// A Linear .nam document: y(s) = sum_k taps[k] x(s - k); no "sample_rate" key when rate is empty.
inline nlohmann::json linearModel(const std::vector<float>& taps, std::optional<double> rate = 48000.0)
{
    nlohmann::json model{{"version", "0.5.4"},
                         {"architecture", "Linear"},
                         {"config", {{"receptive_field", (int) taps.size()}, {"bias", false}}},
                         {"weights", taps}};
    if (rate.has_value())
        model["sample_rate"] = *rate;
    return model;
}

inline juce::String pathOf(const TempModelFile& file)
{
    return juce::String(file.path().string());
}

/// Waits until no model load is queued or running.
inline bool waitForLoads(const TarnAudioProcessor& processor,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!processor.isNamLoadIdle())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Waits until condition() holds; false on timeout.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Sets a parameter by its plain value, as host automation would.
inline void setParameter(TarnAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

/// The delay and the reverb have no switch and are heard at their default mixes; a test that
/// expects a steady output from the stages before them turns both mixes to 0 (before
/// prepareToPlay), which makes both stages exact identities.
inline void muteDelayAndReverb(TarnAudioProcessor& processor)
{
    setParameter(processor, "delayMix", 0.0f);
    setParameter(processor, "reverbMix", 0.0f);
}

/// Two-channel signal, a vector per channel.
using Signal = std::vector<std::vector<float>>;

inline Signal makeSignal(int length, float (*fn)(int, int))
{
    Signal signal(2, std::vector<float>((size_t) length));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            signal[(size_t) ch][(size_t) i] = fn(ch, i);
    return signal;
}

/// Runs input through the processor in host blocks of blockSize samples (the last one may be
/// shorter) and returns the output; counts heap use of processBlock when counts are given.
inline Signal render(TarnAudioProcessor& processor, const Signal& input, int blockSize,
                     long long* allocations = nullptr, long long* frees = nullptr)
{
    const auto length = (int) input[0].size();
    Signal output(2, std::vector<float>((size_t) length));
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min(blockSize, length - start);
        buffer.setSize(2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input[(size_t) ch].data() + start, n);
        {
            ScopedAllocationCounter counter;
            processor.processBlock(buffer, midi);
            if (allocations != nullptr)
                *allocations += counter.allocations();
            if (frees != nullptr)
                *frees += counter.frees();
        }
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n(buffer.getReadPointer(ch), n, output[(size_t) ch].data() + start);
    }
    return output;
}

/// A double-precision biquad from the bilinear transform with pre-warping of the analogue
/// second-order high-pass s^2 / (s^2 + s/Q + 1) or constant-peak band-pass (s/Q) / (s^2 + s/Q + 1).
struct ReferenceBiquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    static ReferenceBiquad highPass(double rate, double frequency, double q = 1.0 / std::sqrt(2.0))
    {
        const auto k = std::tan(M_PI * frequency / rate);
        const auto norm = 1.0 / (1.0 + k / q + k * k);
        return {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
    }

    static ReferenceBiquad bandPass(double rate, double frequency, double q)
    {
        const auto k = std::tan(M_PI * frequency / rate);
        const auto norm = 1.0 / (1.0 + k / q + k * k);
        return {k / q * norm, 0.0, -k / q * norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
    }

    double process(double x)
    {
        const auto y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
/// What reaches the amplifier from one input channel with the input stages at rest (gate open,
/// no boost, no compressor or wah): the pre-amp high-pass, 30 Hz or the metal mode's tight cut.
/// Computed with the framework's single-precision filter, as the chain does, so that tests of
/// later stages keep their tight tolerances (the high-pass has its own test against a
/// double-precision design).
inline std::vector<double> preAmpHighPassed(const std::vector<float>& input, double rate, double cornerHz = 30.0)
{
    juce::dsp::IIR::Filter<float> filter;
    *filter.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(rate, (float) cornerHz);
    filter.reset();
    std::vector<double> output(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = filter.processSample(input[i]);
    return output;
}

/// Plays the processor without pause on a thread of its own, as an audio thread does: blocks of
/// 128 samples of `signal(channel, sample)`, counting the heap use of every processBlock call and
/// any non-finite output sample, until stop() (or destruction).
class AudioThreadPlayer
{
public:
    AudioThreadPlayer(TarnAudioProcessor& processor, float (*signal)(int, int))
        : thread(
              [this, &processor, signal]
              {
                  juce::AudioBuffer<float> buffer(2, 128);
                  juce::MidiBuffer midi;
                  int position = 0;
                  while (!stopping.load())
                  {
                      for (int ch = 0; ch < 2; ++ch)
                          for (int i = 0; i < 128; ++i)
                              buffer.setSample(ch, i, signal(ch, position + i));
                      position += 128;

                      ScopedAllocationCounter counter;
                      processor.processBlock(buffer, midi);
                      allocationCount += counter.allocations();
                      freeCount += counter.frees();
                      for (int ch = 0; ch < 2; ++ch)
                          for (int i = 0; i < 128; ++i)
                              if (!std::isfinite(buffer.getSample(ch, i)))
                                  allFinite = false;
                      ++blockCount;
                  }
              })
    {
    }

    ~AudioThreadPlayer() { stop(); }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    /// Returns once the thread has played `count` more blocks (true), or after `timeout` or a
    /// stop (false).
    [[nodiscard]] bool waitForBlocks(long long count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const
    {
        const auto seen = blockCount.load();
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (blockCount.load() < seen + count)
        {
            if (stopping.load() || std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    long long blocks() const noexcept { return blockCount.load(); }
    long long allocations() const noexcept { return allocationCount.load(); }
    long long frees() const noexcept { return freeCount.load(); }
    bool finite() const noexcept { return allFinite.load(); }

private:
    std::atomic<bool> stopping{false}, allFinite{true};
    std::atomic<long long> allocationCount{0}, freeCount{0}, blockCount{0};
    std::thread thread;
};

/// A play head with optional tempo and a transport flag.
struct FakePlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    bool playing = true;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm(*bpm);
        info.setIsPlaying(playing);
        return info;
    }
};
} // namespace orvel::test
