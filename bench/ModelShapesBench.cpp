// How fast the engine plays models of every architecture and shape, against the work figure the
// loader checks (ModelCost), and the figures that set its weights and the limits.
//
// play/...:   the model alone as the runtime plays it: host at 48 kHz in blocks of 512, the model at
//             its file's rate (NamRuntime converts), after the warm-up the runtime runs.
// chain/...:  the same model through the whole processor, default settings (only with JUCE).
// warm_up/... a reset with its warm-up and the first touch of the memory the model holds, as the
//             loading thread prepares it.
// Counters: x_real_time (seconds of audio per second of this thread's CPU time), of_limit (work
// figure / limit), G_per_s (the figure's units run per second: figure x real-time factor; every
// shape should run them at least as fast as the limit assumes, limit / 1.5 / (1 s)), seconds for
// warm-ups. ORVEL_KERNELS=x86-64-v3 (BenchMain) gives the figures of most players' machines, which
// the weights and the limits are set from. ORVEL_BENCH_MODEL_DIR=<dir> writes each model measured
// there as <row>.nam, e.g. for orvel-render --model.
//
// Rows: "kinds" shapes each dominated by one kind of work (the weights' measurements, built past
// the limits, which refuse several of them); the shapes trainers make; "issue" shapes that were
// accepted and played too slowly; "at_limit" the largest model of each family the limits accept,
// at 44.1, 48, 96 and 192 kHz; warm-ups at their limit.
#include "ModelShapes.h"
#include "core/ConfigParserRegistry.h"
#include "core/ModelConfig.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"
#include "runtime/NamRuntime.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#if ORVEL_BENCH_WITH_JUCE
#include "processor/TarnAudioProcessor.h"
#endif

namespace
{
using nlohmann::json;
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 512;
// Made when its benchmark runs: a model near a limit takes a while to search for and build.
using Maker = std::function<json()>;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

std::string rateName(double rate)
{
    return rate == 44100.0 ? "44k1" : std::to_string((int) (rate / 1000.0)) + "k";
}

// ---- Model documents (ModelShapes.h) -----------------------------------------------------------

using orvel::test::ArrayShape;
json waveNet(const std::vector<ArrayShape>& arrays, double rate = 48000.0)
{
    return orvel::test::waveNetOf(arrays, rate);
}
json convNet(int channels, int blocks, double rate = 48000.0)
{
    return orvel::test::convNetOf(channels, blocks, rate);
}
json lstm(int layers, int hidden, double rate = 48000.0)
{
    return orvel::test::lstmOf(layers, hidden, rate);
}
json linear(int taps, bool direct, double rate = 48000.0)
{
    return orvel::test::linearOf(taps, direct, rate);
}
json container(std::vector<json> members, double rate)
{
    return orvel::test::containerOf(std::move(members), rate);
}

nam::ModelCost costOf(const json& model)
{
    return orvel::test::costOf(model);
}

// The largest size (from 1 up) whose model the limits accept, by doubling and then halving
// steps; null when even size 1 is refused.
json largestAccepted(const std::function<json(int)>& make, int largest = 1 << 20)
{
    const auto accepted = [&](int size)
    {
        const auto cost = costOf(make(size));
        try
        {
            nam::limits::checkModelCost(cost);
            return cost.complete;
        }
        catch (const std::exception&)
        {
            return false;
        }
    };
    if (!accepted(1))
        return nullptr;
    int lo = 1, hi = 2;
    while (hi <= largest && accepted(hi))
        lo = hi, hi *= 2;
    hi = std::min(hi, largest + 1);
    while (hi - lo > 1)
    {
        const int mid = lo + (hi - lo) / 2;
        (accepted(mid) ? lo : hi) = mid;
    }
    return make(lo);
}

// Writes the model where ORVEL_BENCH_MODEL_DIR says, as <name>.nam.
void keepFile(const std::string& name, const json& model)
{
    const char* dir = std::getenv("ORVEL_BENCH_MODEL_DIR");
    if (!dir || !*dir)
        return;
    std::string file = name;
    for (auto& c : file)
        if (c == '/')
            c = '_';
    std::filesystem::create_directories(dir);
    std::ofstream(std::filesystem::path(dir) / (file + ".nam")) << model.dump();
}

// The model with its figures as counters, or null with the benchmark skipped (and the loader's
// refusal as its reason). pastLimits builds it as the loader would without checking its cost: the
// rows that weigh a kind of work measure shapes beyond the limits too.
std::unique_ptr<nam::DSP> buildOrSkip(benchmark::State& state, const std::string& name, const json& model,
                                      bool pastLimits = false)
{
    if (model.is_null())
    {
        state.SkipWithError("no size of this family is accepted");
        return nullptr;
    }
    keepFile(name, model);
    const auto cost = costOf(model);
    state.counters["of_limit"] = cost.workPerSecond / nam::limits::kMaxWorkPerSecond;
    state.counters["warm_up_of_limit"] = cost.warmUpWork / nam::limits::kMaxWarmUpWork;
    try
    {
        if (!pastLimits)
            return nam::createModelFromJson(model);
        const double rate = model.value("sample_rate", -1.0);
        return nam::createModelConfig(model["architecture"].get<std::string>(), model["config"], rate)
            ->create(model["weights"].get<std::vector<float>>(), rate);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// Runs `block` (one host block of kHostBlock frames) until at least half a second of this thread's
// CPU time has passed in each repetition of the benchmark, and sets x_real_time and G_per_s.
template <class Block> void timeBlocks(benchmark::State& state, double workPerSecond, Block&& block)
{
    double seconds = 0.0, audio = 0.0;
    for (auto _ : state)
    {
        const double start = threadSeconds();
        long frames = 0;
        do
        {
            block();
            frames += kHostBlock;
        } while (threadSeconds() - start < 0.5 || frames < 16 * kHostBlock);
        seconds += threadSeconds() - start;
        audio += (double) frames / kHostRate;
    }
    const double x = audio / seconds;
    state.counters["x_real_time"] = x;
    state.counters["G_per_s"] = workPerSecond * x / 1e9;
}

std::vector<float> signal()
{
    std::vector<float> in(kHostBlock);
    for (int i = 0; i < kHostBlock; ++i)
        in[(size_t) i] = 0.3f * std::sin(0.031f * (float) i);
    return in;
}

// The model alone, as the runtime plays it.
void play(benchmark::State& state, const std::string& name, const Maker& make, bool pastLimits = false)
{
    const json model = make();
    auto dsp = buildOrSkip(state, name, model, pastLimits);
    if (dsp == nullptr)
        return;
    const double rate = model.value("sample_rate", 48000.0);
    NamRuntime runtime(std::move(dsp), kHostRate, rate);
    const auto source = signal();
    std::vector<float> left(source), right(source);
    float* channels[2] = {left.data(), right.data()};
    timeBlocks(state, costOf(model).workPerSecond,
               [&]
               {
                   left = source;
                   right = source;
                   runtime.process(channels, 2, kHostBlock, 1.0f, false);
                   benchmark::DoNotOptimize(left.data());
               });
}

#if ORVEL_BENCH_WITH_JUCE
// The model through the whole processor with its default settings, as orvel-render plays it.
void chain(benchmark::State& state, const std::string& name, const Maker& make)
{
    const json model = make();
    if (buildOrSkip(state, name, model) == nullptr)
        return;
    const auto file = std::filesystem::temp_directory_path() / "orvel-bench-chain-model.nam";
    std::ofstream(file) << model.dump();
    TarnAudioProcessor processor;
    processor.prepareToPlay(kHostRate, kHostBlock);
    processor.loadNamModel(juce::String(file.string()));
    while (!processor.isNamLoadIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::filesystem::remove(file);
    if (!processor.isNamModelLoaded())
    {
        state.SkipWithError(processor.getNamStatusText().toRawUTF8());
        return;
    }
    const auto source = signal();
    juce::AudioBuffer<float> buffer(2, kHostBlock);
    juce::MidiBuffer midi;
    const auto run = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, source.data(), kHostBlock);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    };
    // Past the crossfade from the default path.
    for (int i = 0; i < (int) kHostRate / kHostBlock; ++i)
        run();
    timeBlocks(state, costOf(model).workPerSecond, run);
}
#endif

// Building a model from its read file and the reset with its warm-up, as the loading thread
// prepares it: the first touch of every byte it holds is in it.
void warmUp(benchmark::State& state, const std::string& name, const Maker& make)
{
    const json model = make();
    if (buildOrSkip(state, name, model) == nullptr)
        return;
    const double rate = model.value("sample_rate", 48000.0);
    double seconds = 0.0;
    long loads = 0;
    for (auto _ : state)
    {
        nam::ModelData data;
        nam::readModelData(model, data);
        const double start = threadSeconds();
        auto dsp = nam::createModel(std::move(data));
        dsp->reset(rate, nam::limits::kPreparedBlockSize);
        seconds += threadSeconds() - start;
        ++loads;
        dsp.reset(); // freed, so the next load touches fresh memory again
    }
    const auto cost = costOf(model);
    state.counters["seconds"] = seconds / (double) loads;
    state.counters["memory_MB"] = cost.memoryBytes / 1e6;
    state.counters["G_per_s"] = cost.warmUpWork / (seconds / (double) loads) / 1e9;
}

// ---- Registration ----------------------------------------------------------------------------

void addPlay(const std::string& name, const Maker& make, bool withChain = true, bool pastLimits = false)
{
    benchmark::RegisterBenchmark(("play/" + name).c_str(),
                                 [=](benchmark::State& s) { play(s, name, make, pastLimits); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(false);
#if ORVEL_BENCH_WITH_JUCE
    if (withChain)
        benchmark::RegisterBenchmark(("chain/" + name).c_str(), [=](benchmark::State& s) { chain(s, name, make); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3);
#else
    (void) withChain;
#endif
}

void addWarmUp(const std::string& name, const Maker& make)
{
    benchmark::RegisterBenchmark(("warm_up/" + name).c_str(), [=](benchmark::State& s) { warmUp(s, name, make); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

const double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// A family of models of one free size, at the four rates.
struct Family
{
    const char* name;
    std::function<json(int size, double rate)> make;
    int largest = 1 << 20;
};

const std::vector<Family>& families()
{
    static const std::vector<Family> all = {
        // WaveNets: of n layers (standard 16 channels, gated 27, 64, 128 at kernel 6), deep and
        // narrow (2 channels), wide and shallow (1024 depthwise, 1024 with a bottleneck of 1), and
        // of n channels over 20 layers.
        {"wavenet_16_layers",
         [](int n, double r) {
             return waveNet({{16, n}}, r);
         }},
        {"wavenet_27_gated_layers",
         [](int n, double r) {
             return waveNet({{27, n, 3, 512, "gated"}}, r);
         }},
        {"wavenet_64_layers",
         [](int n, double r) {
             return waveNet({{64, n}}, r);
         }},
        {"wavenet_128_kernel_6_layers",
         [](int n, double r) {
             return waveNet({{128, n, 6}}, r);
         }},
        {"wavenet_2_layers",
         [](int n, double r) {
             return waveNet({{2, n}}, r);
         }},
        {"wavenet_1024_depthwise_layers",
         [](int n, double r) {
             return waveNet({{1024, n, 3, 512, "none", 0, true}}, r);
         }},
        {"wavenet_1024_bottleneck_1_layers",
         [](int n, double r) {
             return waveNet({{1024, n, 3, 512, "none", 1}}, r);
         }},
        {"wavenet_channels_20_layers",
         [](int n, double r) {
             return waveNet({{n, 20}}, r);
         },
         1024},
        {"wavenet_channels_2x20_layers_gated",
         [](int n, double r) {
             return waveNet({{n, 20, 3, 512, "gated"}, {n, 20, 3, 512, "gated"}}, r);
         },
         1024},
        {"convnet_64_blocks", [](int n, double r) { return convNet(64, n, r); }},
        {"convnet_channels_20_blocks", [](int n, double r) { return convNet(n, 20, r); }, 1024},
        {"lstm_units", [](int n, double r) { return lstm(1, n, r); }, 4096},
        {"lstm_3_layers_units", [](int n, double r) { return lstm(3, n, r); }, 4096},
        {"lstm_layers_of_1_unit", [](int n, double r) { return lstm(n, 1, r); }, 4096},
        {"linear_direct_taps", [](int n, double r) { return linear(n, true, r); }},
        {"linear_fft_taps", [](int n, double r) { return linear(n, false, r); }},
        {"container_wavenet_16_layers",
         [](int n, double r) {
             return container({waveNet({{4, 10}}), lstm(1, 16), waveNet({{16, n}})}, r);
         }},
    };
    return all;
}

const bool registered = []
{
    // Each kind of work on its own: the weights' measurements (at 48 kHz).
    const std::pair<const char*, Maker> kinds[] = {
        {"kinds/products_64_channels",
         [] {
             return waveNet({{64, 20}});
         }},
        {"kinds/products_128_channels",
         [] {
             return waveNet({{128, 20}});
         }},
        {"kinds/products_kernel_12",
         [] {
             return waveNet({{32, 20, 12}});
         }},
        {"kinds/narrow_products_8_channels",
         [] {
             return waveNet({{8, 200}});
         }},
        {"kinds/masked_products_4_channels_gated",
         [] {
             return waveNet({{4, 200, 3, 512, "gated"}});
         }},
        {"kinds/wide_products_512_channels",
         [] {
             return waveNet({{512, 1}});
         }},
        {"kinds/wide_products_1024_channels_kernel_1",
         [] {
             return waveNet({{1024, 1, 1}});
         }},
        {"kinds/buffer_passes_512_depthwise",
         [] {
             return waveNet({{512, 20, 3, 512, "none", 0, true}});
         }},
        {"kinds/column_passes_1_channel",
         [] {
             return waveNet({{1, 200}});
         }},
        {"kinds/layer_calls_2_channels",
         [] {
             return waveNet({{2, 200}});
         }},
        {"kinds/layer_calls_2_channels_192k",
         [] {
             return waveNet({{2, 200}}, 192000.0);
         }},
        {"kinds/history_reads_16_channels_kernel_12",
         [] {
             return waveNet({{16, 40, 12}});
         }},
        {"kinds/lstm_products_1x128", [] { return lstm(1, 128); }},
        {"kinds/lstm_steps_100x1", [] { return lstm(100, 1); }},
        {"kinds/lstm_streamed_1x256", [] { return lstm(1, 256); }},
        {"kinds/direct_16384", [] { return linear(16384, true); }},
        {"kinds/fft_8192", [] { return linear(8192, false); }},
        {"kinds/fft_streamed_1048576", [] { return linear(1 << 20, false); }},
    };
    for (const auto& [name, make] : kinds)
        addPlay(name, make, false, true);

    // Shapes trainers make.
    const std::pair<const char*, Maker> shapes[] = {
        {"shapes/wavenet_standard", [] { return orvel::test::waveNetDocument(orvel::test::waveNetSize(16)); }},
        {"shapes/wavenet_nano", [] { return orvel::test::waveNetDocument(orvel::test::waveNetSize(4)); }},
        {"shapes/wavenet_conditioned", [] { return orvel::test::waveNetWithConditionModel(); }},
        {"shapes/container_of_slimmable_wavenets", [] { return orvel::test::containerOfSlimmableWaveNets(); }},
        {"shapes/wavenet_32_gated_2x10",
         [] {
             return waveNet({{32, 10, 3, 512, "gated"}, {16, 10, 3, 512, "gated"}});
         }},
        {"shapes/wavenet_48_2x10",
         [] {
             return waveNet({{48, 10}, {24, 10}});
         }},
        {"shapes/wavenet_64_kernel_6_2x10",
         [] {
             return waveNet({{64, 10, 6}, {32, 10, 6}});
         }},
        {"shapes/convnet_32", [] { return convNet(32, 10); }},
        {"shapes/lstm_2x64", [] { return lstm(2, 64); }},
        {"shapes/linear_fft_48000", [] { return linear(48000, false); }},
    };
    for (const auto& [name, make] : shapes)
        addPlay(name, make);

    // The shapes the work limit used to accept and that played too slowly: at the old limit per
    // sample but declaring 96 and 192 kHz; wide and shallow WaveNets (their layer buffers); an
    // LSTM of 304 one-unit layers.
    for (double rate : {96000.0, 192000.0})
    {
        const auto r = rateName(rate);
        addPlay("issue/wavenet_3x20_gated_27_" + r,
                [rate]
                {
                    const ArrayShape a{27, 20, 3, 512, "gated"};
                    return waveNet({a, a, a}, rate);
                });
        addPlay("issue/linear_direct_99999_" + r, [rate] { return linear(99999, true, rate); });
        addPlay("issue/convnet_98_20_blocks_" + r, [rate] { return convNet(98, 20, rate); });
        addPlay("issue/wavenet_27_kernel_19_1_to_512_twice_" + r, [rate] { return waveNet({{27, 20, 19}}, rate); });
    }
    for (const auto& [channels, layers] :
         std::vector<std::pair<int, int>>{{1024, 10}, {512, 20}, {512, 41}, {256, 40}, {128, 80}})
    {
        const auto size = std::to_string(channels) + "x" + std::to_string(layers);
        addPlay("issue/wavenet_depthwise_" + size,
                [=] {
                    return waveNet({{channels, layers, 3, 512, "none", 0, true}});
                });
        addPlay("issue/wavenet_bottleneck_1_" + size, [=] { return waveNet({{channels, layers, 3, 512, "none", 1}}); });
    }
    addPlay("issue/lstm_304x1", [] { return lstm(304, 1); });

    // The largest model of each family the limits accept, at each rate.
    for (const auto& family : families())
        for (double rate : kRates)
            addPlay(std::string("at_limit/") + family.name + "/" + rateName(rate), [family, rate]
                    { return largestAccepted([&](int n) { return family.make(n, rate); }, family.largest); });

    // Warm-ups at their limit: half a second of an LSTM, WaveNets whose warm-up is long (dilations
    // up to 16384) or whose memory is large (its first touch).
    addWarmUp("at_limit/lstm_units", [] { return largestAccepted([](int n) { return lstm(1, n); }, 4096); });
    addWarmUp("at_limit/lstm_layers_of_1_unit", [] { return largestAccepted([](int n) { return lstm(n, 1); }, 4096); });
    addWarmUp("at_limit/wavenet_16_long_dilations",
              [] {
                  return largestAccepted([](int n) { return waveNet({{16, n, 3, 16384}}); });
              });
    addWarmUp("at_limit/wavenet_24_gated_long_dilations",
              [] {
                  return largestAccepted([](int n) { return waveNet({{24, n, 3, 16384, "gated"}}); });
              });
    addWarmUp("at_limit/wavenet_1024_depthwise_layers",
              [] {
                  return largestAccepted([](int n) { return waveNet({{1024, n, 3, 512, "none", 0, true}}); });
              });
    addWarmUp("at_limit/wavenet_256_long_dilations",
              [] {
                  return largestAccepted([](int n) { return waveNet({{256, n, 2, 16384, "none", 4}}); });
              });
    addWarmUp("kinds/first_touch_128_channels_long_dilations",
              [] {
                  return waveNet({{128, 15, 2, 16384, "none", 1}});
              });
    addWarmUp("kinds/warm_up_blocks_lstm_1x64", [] { return lstm(1, 64); });
    addWarmUp("shapes/wavenet_conditioned", [] { return orvel::test::waveNetWithConditionModel(); });
    return true;
}();
} // namespace
