// How fast the engine plays models of the shapes trainers make, on the path each takes, and how
// fast a model at the work limit plays and one at the warm-up limit warms up. Counters:
// x_real_time (one second of audio at 48 kHz, in blocks of 512 as the player's host gives them,
// over the time it took), work (the cost figure per sample), G_per_s (figure x rate x speed: the
// speed the figure's units run at on that path), and for warm-ups the seconds taken.
#include "RealShapedModels.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;
constexpr double kRate = 48000.0;
// Made when its benchmark runs: a model near a limit takes a while to search for and build.
using Maker = std::function<json()>;

std::vector<int> repeated(const std::vector<int>& values, int times)
{
    std::vector<int> all;
    for (int t = 0; t < times; ++t)
        all.insert(all.end(), values.begin(), values.end());
    return all;
}

json layerArray(int inputSize, int channels, int headSize, int kernel, const std::vector<int>& dilations, bool gated,
                bool headBias)
{
    return {{"input_size", inputSize}, {"condition_size", 1}, {"channels", channels},
            {"head_size", headSize},   {"kernel_size", kernel}, {"dilations", dilations},
            {"activation", "Tanh"},    {"gated", gated},        {"head_bias", headBias}};
}

// Two arrays (channels, then half of them) of layersPerArray layers over 1 .. 512 (repeated).
json waveNet(int channels, int kernel, bool gated, int layersPerArray = 10)
{
    const auto dilations = repeated(orvel::test::doublings(512), layersPerArray / 10);
    return orvel::test::waveNetDocument(
        {{"layers",
          {layerArray(1, channels, channels / 2, kernel, dilations, gated, false),
           layerArray(channels, channels / 2, 1, kernel, dilations, gated, true)}},
         {"head", nullptr},
         {"head_scale", 0.02}});
}

// One array of `layers` layers (dilations 1 .. 2^(doublings - 1) repeated) of channels.
json waveNetLayers(int channels, int kernel, bool gated, int layers, int doublings = 10)
{
    std::vector<int> dilations;
    for (int i = 0; i < layers; ++i)
        dilations.push_back(1 << (i % doublings));
    return orvel::test::waveNetDocument(
        {{"layers", {layerArray(1, channels, 1, kernel, dilations, gated, true)}}, {"head", nullptr}, {"head_scale", 0.02}});
}

json convNet(int channels, int blocks)
{
    const auto dilations = repeated(orvel::test::doublings(512), std::max(1, blocks / 10));
    std::vector<float> weights;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const auto conv = orvel::test::randomValuesFor(2LL * channels * (i == 0 ? 1 : channels));
        weights.insert(weights.end(), conv.begin(), conv.end());
        weights.insert(weights.end(), (size_t) channels, 0.01f);
    }
    const auto head = orvel::test::randomValuesFor(channels + 1);
    weights.insert(weights.end(), head.begin(), head.end());
    return {{"version", "0.5.0"},
            {"architecture", "ConvNet"},
            {"config", {{"channels", channels}, {"dilations", dilations}, {"batchnorm", false}, {"activation", "Tanh"}}},
            {"weights", weights},
            {"sample_rate", kRate}};
}

json directLinear(int taps)
{
    json model = orvel::test::linearImpulseResponse(taps);
    model["config"]["implementation"] = "direct";
    return model;
}

// The model, or null with the benchmark skipped and the loader's refusal as its reason.
std::unique_ptr<nam::DSP> buildOrSkip(benchmark::State& state, const json& model)
{
    try
    {
        return nam::createModelFromJson(model);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// One second at 48 kHz in host blocks of 512, as the player runs a model.
void play(benchmark::State& state, const Maker& make)
{
    const json model = make();
    const auto cost = orvel::test::costOf(model);
    auto dsp = buildOrSkip(state, model);
    if (dsp == nullptr)
        return;
    dsp->reset(kRate, nam::limits::kPreparedBlockSize);
    constexpr int block = 512;
    std::vector<float> in(block), out(block);
    for (int i = 0; i < block; ++i)
        in[(size_t) i] = 0.3f * std::sin(0.031f * (float) i);
    float* input = in.data();
    float* output = out.data();
    for (auto _ : state)
    {
        for (int done = 0; done < (int) kRate; done += block)
            dsp->process(&input, &output, block);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["work"] = cost.workPerSample;
    state.counters["x_real_time"] =
        benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate); // seconds of audio per second
    state.counters["G_per_s"] = benchmark::Counter(cost.workPerSample * kRate * (double) state.iterations() / 1e9,
                                                   benchmark::Counter::kIsRate);
}

// A reset with its warm-up, as the loading thread prepares a model.
void warmUp(benchmark::State& state, const Maker& make)
{
    const json model = make();
    const auto cost = orvel::test::costOf(model);
    auto dsp = buildOrSkip(state, model);
    if (dsp == nullptr)
        return;
    for (auto _ : state)
        dsp->reset(kRate, nam::limits::kPreparedBlockSize);
    state.counters["warm_up_samples"] = cost.warmUpSamples;
    state.counters["warm_up_work"] = cost.warmUpWork;
    state.counters["G_per_s"] =
        benchmark::Counter(cost.warmUpWork * (double) state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

// The largest size (from 1 up) whose model the limits accept, by doubling and then halving steps.
template <class Make> json largestAccepted(Make make)
{
    const auto accepted = [&](int size)
    {
        const auto cost = orvel::test::costOf(make(size));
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
    int lo = 1, hi = 2;
    while (accepted(hi))
        lo = hi, hi *= 2;
    while (hi - lo > 1)
    {
        const int mid = lo + (hi - lo) / 2;
        (accepted(mid) ? lo : hi) = mid;
    }
    return make(lo);
}

#define ORVEL_SHAPE(name, model)                                                                                       \
    BENCHMARK_CAPTURE(play, name, Maker([] { return model; }))->Unit(benchmark::kMillisecond)->MinTime(0.3)

// Shapes of the plausible range: WaveNets of 8 to 64 channels, gated or not, kernels 3 and 6;
// single wide layers; ConvNets; LSTMs; a direct Linear.
ORVEL_SHAPE(wavenet_8, waveNet(8, 3, false));
ORVEL_SHAPE(wavenet_8_gated, waveNet(8, 3, true));
ORVEL_SHAPE(wavenet_12, waveNet(12, 3, false));
ORVEL_SHAPE(wavenet_16_standard, waveNet(16, 3, false));
ORVEL_SHAPE(wavenet_16_gated, waveNet(16, 3, true));
ORVEL_SHAPE(wavenet_24_gated, waveNet(24, 3, true));
ORVEL_SHAPE(wavenet_32, waveNet(32, 3, false));
ORVEL_SHAPE(wavenet_32_gated, waveNet(32, 3, true));
ORVEL_SHAPE(wavenet_48, waveNet(48, 3, false));
ORVEL_SHAPE(wavenet_64_kernel_6, waveNet(64, 6, false));
ORVEL_SHAPE(wavenet_64_gated_2x20, waveNet(64, 3, true, 20));
ORVEL_SHAPE(wavenet_layer_86_kernel_3, waveNetLayers(86, 3, false, 1));
ORVEL_SHAPE(wavenet_layer_43_kernel_6, waveNetLayers(43, 6, false, 1));
ORVEL_SHAPE(convnet_32, convNet(32, 10));
ORVEL_SHAPE(convnet_129, convNet(129, 10));
ORVEL_SHAPE(lstm_1x32, orvel::test::lstmDocument(1, 32));
ORVEL_SHAPE(lstm_2x64, orvel::test::lstmDocument(2, 64));
ORVEL_SHAPE(lstm_4x128, orvel::test::lstmDocument(4, 128));
ORVEL_SHAPE(linear_direct_4096, directLinear(4096));
ORVEL_SHAPE(linear_fft_48000, orvel::test::linearImpulseResponse(48000));

// Models just under the work limit, one per path: each must play at real time or faster.
ORVEL_SHAPE(at_limit_wavenet_4, largestAccepted([](int n) { return waveNetLayers(4, 3, false, n); }));
ORVEL_SHAPE(at_limit_wavenet_16, largestAccepted([](int n) { return waveNetLayers(16, 3, false, n); }));
ORVEL_SHAPE(at_limit_wavenet_24_gated, largestAccepted([](int n) { return waveNetLayers(24, 3, true, n); }));
ORVEL_SHAPE(at_limit_wavenet_64, largestAccepted([](int n) { return waveNetLayers(64, 3, false, n); }));
ORVEL_SHAPE(at_limit_wavenet_128_kernel_6, largestAccepted([](int n) { return waveNetLayers(128, 6, false, n); }));
ORVEL_SHAPE(at_limit_convnet_64, largestAccepted([](int n) { return convNet(64, 10 * n); }));
ORVEL_SHAPE(at_limit_lstm, largestAccepted([](int n) { return orvel::test::lstmDocument(1, n); }));
ORVEL_SHAPE(at_limit_lstm_3_layers, largestAccepted([](int n) { return orvel::test::lstmDocument(3, n); }));
ORVEL_SHAPE(at_limit_linear_direct, largestAccepted([](int n) { return directLinear(n); }));

// Models just under the warm-up work limit: each must warm up within about a second.
BENCHMARK_CAPTURE(warmUp, at_limit_lstm,
                  Maker([] { return largestAccepted([](int n) { return orvel::test::lstmDocument(1, n); }); }))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warmUp, at_limit_wavenet_32,
                  Maker([] { return largestAccepted([](int n) { return waveNetLayers(32, 3, false, 10 * n); }); }))
    ->Unit(benchmark::kMillisecond);
// Dilations up to 16384: the warm-up's length grows with the work, and its work limit binds.
BENCHMARK_CAPTURE(warmUp, at_limit_long_wavenet_16,
                  Maker([] { return largestAccepted([](int n) { return waveNetLayers(16, 3, false, n, 15); }); }))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warmUp, at_limit_long_wavenet_24_gated,
                  Maker([] { return largestAccepted([](int n) { return waveNetLayers(24, 3, true, n, 15); }); }))
    ->Unit(benchmark::kMillisecond);
} // namespace
