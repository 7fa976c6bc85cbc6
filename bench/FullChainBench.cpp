// The whole processor as a player runs it: a standard-size WaveNet model, two 200 ms cabinet
// impulse responses, 48 kHz, host blocks of 128. One benchmark per stage group switched on alone
// over that base, and one with every stage on; each group's share of the full figure is its
// figure minus the base's, over the full one.
// Counters: ns_per_sample (per stereo frame) and rtf_48k = processing time / audio time.

#include "RealTimeCounters.h"
#include "WaveNetModelJson.h"
#include "processor/TarnAudioProcessor.h"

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
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), kSampleRate, 1, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer(response, 0, length);
        }
    }
};

using Settings = std::vector<std::pair<const char*, float>>;

struct StageGroup
{
    const char* name;
    Settings settings;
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

void setParameter(TarnAudioProcessor& processor, const char* id, float plainValue)
{
    if (auto* parameter = processor.parameters.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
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
            for (const auto& [id, value] : g.settings)
                setParameter(processor, id, value);
        state.SetLabel("every stage on");
    }
    else
    {
        for (const auto& [id, value] : stageGroups()[(size_t) group].settings)
            setParameter(processor, id, value);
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

    juce::AudioBuffer<float> buffer(2, kBlock), source(2, kBlock);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            source.setSample(ch, i, noise(random));
    juce::MidiBuffer midi;

    // Past the model's crossfade and the convolutions' hand-over, so only the steady state is timed.
    for (int i = 0; i < (int) (kSampleRate * 0.5) / kBlock; ++i)
    {
        buffer.makeCopyOf(source, true);
        processor.processBlock(buffer, midi);
    }

    orvel::bench::timeRealTime(state, kBlock, kSampleRate,
                               [&]
                               {
                                   buffer.makeCopyOf(source, true);
                                   processor.processBlock(buffer, midi);
                                   benchmark::DoNotOptimize(buffer.getReadPointer(0));
                               });
}

BENCHMARK(BM_FullChain)->DenseRange(-1, 5)->ArgName("group")->Unit(benchmark::kMicrosecond);
} // namespace
