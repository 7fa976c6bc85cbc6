#pragma once

// The whole processor timed as a host drives it: fixed stereo noise in every block, processed in
// place, after a warm-up.

#include "RealTimeCounters.h"
#include "processor/TarnAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <random>
#include <utility>
#include <vector>

namespace orvel::bench
{
using Settings = std::vector<std::pair<const char*, float>>;

/// Sets parameters by their plain values (dB, Hz, 0/1, choice index), as host automation would.
inline void applySettings(TarnAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        if (auto* parameter = processor.parameters.getParameter(id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/// Times processBlock on blocks of `block` frames of the same noise (fresh input every block, so
/// the signal never decays away); `warmUpSeconds` of audio run first and are not timed.
inline void timeProcessor(benchmark::State& state, TarnAudioProcessor& processor, int block, double sampleRate,
                          double warmUpSeconds = 0.0)
{
    juce::AudioBuffer<float> buffer(2, block), source(2, block);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample(ch, i, noise(random));
    juce::MidiBuffer midi;

    const auto run = [&]
    {
        buffer.makeCopyOf(source, true);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    };
    for (int i = 0; i < (int) (sampleRate * warmUpSeconds) / block; ++i)
        run();
    timeRealTime(state, block, sampleRate, run);
}
} // namespace orvel::bench
