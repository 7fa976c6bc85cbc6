// The whole processor at 48 kHz: host blocks of 64, 128 and 512 samples, stereo, default
// parameters, with no model (built-in amplifier) and with a Linear model of 2048 taps loaded.
// Counters: ns_per_sample (per stereo frame) and rtf_48k = processing time / audio time (below 1
// keeps up).

#include "ProcessorBenchSupport.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <juce_events/juce_events.h>
#include <random>
#include <thread>

namespace
{
constexpr double kSampleRate = 48000.0;

// A Linear model file in the temporary directory, removed at exit.
struct LinearModelFile
{
    std::filesystem::path path;

    explicit LinearModelFile(int taps)
        : path(std::filesystem::temp_directory_path() / ("orvel-bench-linear-" + std::to_string(taps) + ".nam"))
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> weight(-0.01f, 0.01f);
        std::ofstream out(path);
        out << R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":)" << taps
            << R"(,"bias":false},"sample_rate":48000,"weights":[)";
        out << 0.7f;
        for (int i = 1; i < taps; ++i)
            out << ',' << weight(random);
        out << "]}";
    }
    ~LinearModelFile() { std::filesystem::remove(path); }
};

void BM_Processor(benchmark::State& state)
{
    static LinearModelFile model(2048);

    const auto block = (int) state.range(0);
    const bool withModel = state.range(1) != 0;

    TarnAudioProcessor processor;
    processor.prepareToPlay(kSampleRate, block);
    if (withModel)
    {
        processor.loadNamModel(juce::String(model.path.string()));
        while (!processor.isNamLoadIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!processor.isNamModelLoaded())
        {
            state.SkipWithError(processor.getNamStatusText().toRawUTF8());
            return;
        }
    }

    // Past the model's crossfade, so only the steady state is timed.
    orvel::bench::timeProcessor(state, processor, block, kSampleRate, 0.05);
    state.SetLabel(withModel ? "Linear 2048 taps" : "built-in amplifier");
}

BENCHMARK(BM_Processor)
    ->ArgsProduct({{64, 128, 512}, {0, 1}})
    ->ArgNames({"block", "model"})
    ->Unit(benchmark::kMicrosecond);

// The equaliser, widener, chorus, phaser, flanger, tremolo (synced), the synced and modulated
// delay and the pre-delayed reverb all on, built-in amplifier, host blocks of 128.
void BM_ProcessorWithTimeAndModulationEffects(benchmark::State& state)
{
    constexpr int block = 128;

    TarnAudioProcessor processor;
    orvel::bench::applySettings(processor, {{"peqEnable", 1.0f},
                                            {"peqBand1GainDb", 6.0f},
                                            {"peqBand2GainDb", -4.0f},
                                            {"peqBand3GainDb", 3.0f},
                                            {"widenerEnable", 1.0f},
                                            {"widenerWidth", 1.5f},
                                            {"chorusEnable", 1.0f},
                                            {"phaserEnable", 1.0f},
                                            {"flangerEnable", 1.0f},
                                            {"tremoloEnable", 1.0f},
                                            {"tremoloSync", 1.0f},
                                            {"delaySync", 1.0f},
                                            {"delayMix", 0.4f},
                                            {"delayModDepth", 5.0f},
                                            {"reverbMix", 0.3f},
                                            {"reverbPreDelayMs", 20.0f}});
    processor.prepareToPlay(kSampleRate, block);
    orvel::bench::timeProcessor(state, processor, block, kSampleRate);
    state.SetLabel("equaliser, widener, modulation, delay, reverb on");
}

BENCHMARK(BM_ProcessorWithTimeAndModulationEffects)->Unit(benchmark::kMicrosecond);

// The whole processor at 48 kHz, block 128, built-in amplifier, with the input stages and the
// distortion pedal off (stages 0) or on (stages 1: compressor, auto wah, pedal; the gate, boost
// and pre-amp high-pass always run).
void BM_ProcessorInputStages(benchmark::State& state)
{
    constexpr int block = 128;
    const bool stagesOn = state.range(0) != 0;

    TarnAudioProcessor processor;
    if (stagesOn)
        orvel::bench::applySettings(processor, {{"compEnable", 1.0f}, {"wahEnable", 1.0f}, {"distEnable", 1.0f}});
    processor.prepareToPlay(kSampleRate, block);
    orvel::bench::timeProcessor(state, processor, block, kSampleRate);
    state.SetLabel(stagesOn ? "compressor, wah, distortion on" : "input stages off");
}

BENCHMARK(BM_ProcessorInputStages)->Arg(0)->Arg(1)->ArgName("stages")->Unit(benchmark::kMicrosecond);
} // namespace
