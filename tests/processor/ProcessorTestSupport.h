#pragma once

#include "AllocationCounter.h"
#include "TempModelFile.h"
#include "processor/TarnAudioProcessor.h"

#include <chrono>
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
