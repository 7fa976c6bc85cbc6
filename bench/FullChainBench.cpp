// The whole processor as a player runs it: a standard-size WaveNet model, two 200 ms cabinet
// impulse responses, 48 kHz, host blocks of 128. One benchmark per stage group switched on alone
// over that base, and one with every stage on; each group's share of the full figure is its
// figure minus the base's, over the full one.
// Counters: ns_per_sample (per stereo frame) and rtf_48k = processing time / audio time.

#include "ProcessorBenchSupport.h"
#include "WaveNetModelJson.h"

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
constexpr int kBlock = 128;

struct TempFile
{
    std::filesystem::path path;
    explicit TempFile(const std::string& name) : path(std::filesystem::temp_directory_path() / name) {}
    ~TempFile() { std::filesystem::remove(path); }
};

struct StandardWaveNetFile : TempFile
{
    StandardWaveNetFile() : TempFile("orvel-bench-full-wavenet.nam")
    {
        const auto config = orvel::test::standardWaveNetConfig();
        std::ofstream(path) << orvel::test::waveNetModel(
                                   config, orvel::test::randomWeights(orvel::test::weightCountOf(config), 7))
                                   .dump();
    }
};

// A decaying noise burst, like a close-miked cabinet's response.
struct ImpulseResponseFile : TempFile
{
    ImpulseResponseFile(const std::string& name, unsigned seed) : TempFile(name)
    {
        const auto length = (int) (kSampleRate * 0.2);
        juce::AudioBuffer<float> response(1, length);
        std::mt19937 random(seed);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        for (int i = 0; i < length; ++i)
            response.setSample(0, i, noise(random) * std::exp(-(float) i / (float) (kSampleRate * 0.03)));

        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), kSampleRate, 1, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer(response, 0, length);
        }
    }
};

struct StageGroup
{
    const char* name;
    orvel::bench::Settings settings;
};

const std::vector<StageGroup>& stageGroups()
{
    static const std::vector<StageGroup> groups{
        {"base: model + cabinet", {}},
        {"input dynamics + distortion",
         {{"compEnable", 1}, {"wahEnable", 1}, {"wahAuto", 1}, {"distEnable", 1}, {"boostDb", 3}}},
        {"pitch + kill", {{"pitchShiftSemi", 5}, {"killEnable", 1}}},
        {"eq + widener + modulation",
         {{"peqEnable", 1},
          {"widenerEnable", 1},
          {"chorusEnable", 1},
          {"phaserEnable", 1},
          {"flangerEnable", 1},
          {"tremoloEnable", 1}}},
        {"delay + reverb", {{"delayMix", 0.3f}, {"delayModDepth", 0.5f}, {"reverbMix", 0.3f}}},
        {"looper + metronome + limiter", {{"metroEnable", 1}, {"limiterEnabled", 1}}},
    };
    return groups;
}

void BM_FullChain(benchmark::State& state)
{
    static StandardWaveNetFile model;
    static ImpulseResponseFile responseA("orvel-bench-ir-a.wav", 1), responseB("orvel-bench-ir-b.wav", 2);

    const auto group = (int) state.range(0);
    TarnAudioProcessor processor;
    if (group < 0)
    {
        for (const auto& g : stageGroups())
            orvel::bench::applySettings(processor, g.settings);
        state.SetLabel("every stage on");
    }
    else
    {
        orvel::bench::applySettings(processor, stageGroups()[(size_t) group].settings);
        state.SetLabel(stageGroups()[(size_t) group].name);
    }

    processor.prepareToPlay(kSampleRate, kBlock);
    processor.loadNamModel(juce::String(model.path.string()));
    const bool cabinetLoaded = processor.loadCabinetIr(0, juce::File(responseA.path.string())) &&
                               processor.loadCabinetIr(1, juce::File(responseB.path.string()));
    while (!processor.isNamLoadIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!processor.isNamModelLoaded() || !cabinetLoaded)
    {
        state.SkipWithError(("model or cabinet did not load: " + processor.getNamStatusText()).toRawUTF8());
        return;
    }

    // Past the model's crossfade and the convolutions' hand-over, so only the steady state is timed.
    orvel::bench::timeProcessor(state, processor, kBlock, kSampleRate, 0.5);
}

BENCHMARK(BM_FullChain)->DenseRange(-1, 5)->ArgName("group")->Unit(benchmark::kMicrosecond);
} // namespace
