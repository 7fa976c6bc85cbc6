#pragma once

// Model documents of the shapes real captures have, with random weights, for the tests and
// benchmarks that check the engine's bounds against them. All at 48 kHz.

#include "WaveNetModelJson.h"
#include "core/ModelCost.h"

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace orvel::test
{
/// count values drawn uniformly from [-0.1, 0.1], the same for the same seed.
inline std::vector<float> randomValuesFor(long long count, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
    std::vector<float> values((size_t) count);
    for (auto& v : values)
        v = dist(rng);
    return values;
}

/// A WaveNet of two arrays (kernel 3, Tanh, no gating): channels then channels / 2, each array
/// over the dilations given; the first array's head_size is the second's channels.
inline nlohmann::json waveNetShape(int channels, const std::vector<int>& firstDilations,
                                   const std::vector<int>& secondDilations)
{
    const auto array = [](int inputSize, int c, int headSize, const std::vector<int>& dilations, bool headBias)
    {
        return nlohmann::json{{"input_size", inputSize}, {"condition_size", 1}, {"channels", c},
                              {"head_size", headSize},   {"kernel_size", 3},    {"dilations", dilations},
                              {"activation", "Tanh"},    {"gated", false},      {"head_bias", headBias}};
    };
    return {{"layers",
             {array(1, channels, channels / 2, firstDilations, false),
              array(channels, channels / 2, 1, secondDilations, true)}},
            {"head", nullptr},
            {"head_scale", 0.02}};
}

/// 1, 2, 4, ... up to and with last.
inline std::vector<int> doublings(int last)
{
    std::vector<int> d;
    for (int v = 1; v <= last; v *= 2)
        d.push_back(v);
    return d;
}

/// The sizes trainers offer, largest first: standard (16 channels, 1 .. 512 twice), lite (12),
/// feather (8) and nano (4); the smaller ones over 1 .. 64 and then 128 .. 512, 1 .. 64.
inline nlohmann::json waveNetSize(int channels)
{
    if (channels == 16)
        return waveNetShape(16, doublings(512), doublings(512));
    std::vector<int> second = {128, 256, 512};
    for (int d : doublings(64))
        second.push_back(d);
    return waveNetShape(channels, doublings(64), second);
}

/// A whole WaveNet model document of config with random weights.
inline nlohmann::json waveNetDocument(const nlohmann::json& config, unsigned seed = 7)
{
    nlohmann::json plain = config;
    plain.erase("condition_dsp"); // its weights are its own
    return waveNetModel(config, randomWeights(weightCountOf(plain), seed));
}

/// The standard WaveNet conditioned by a second standard WaveNet (its output is the condition).
inline nlohmann::json waveNetWithConditionModel()
{
    nlohmann::json config = waveNetSize(16);
    config["condition_dsp"] = waveNetDocument(waveNetSize(16), 11);
    return waveNetDocument(config);
}

/// config with every layer array slimmable to any width.
inline nlohmann::json slimmable(nlohmann::json config)
{
    for (auto& a : config["layers"])
        a["slimmable"] = {{"method", "slice_channels_uniform"}};
    return config;
}

/// A container of the four sizes, nano to standard, each a slimmable WaveNet.
inline nlohmann::json containerOfSlimmableWaveNets()
{
    nlohmann::json submodels = nlohmann::json::array();
    const int sizes[] = {4, 8, 12, 16};
    for (int i = 0; i < 4; ++i)
        submodels.push_back(
            {{"max_value", (i + 1) / 4.0}, {"model", waveNetDocument(slimmable(waveNetSize(sizes[i])))}});
    return {{"version", "0.5.4"},
            {"architecture", "SlimmableContainer"},
            {"config", {{"submodels", submodels}}},
            {"weights", nlohmann::json::array()},
            {"sample_rate", 48000.0}};
}

/// A cabinet or room impulse response of taps taps, as auto (the FFT path above 256 taps).
inline nlohmann::json linearImpulseResponse(int taps, int channels = 1)
{
    return {
        {"version", "0.5.0"},
        {"architecture", "Linear"},
        {"config", {{"receptive_field", taps}, {"bias", false}, {"in_channels", channels}, {"out_channels", channels}}},
        {"weights", randomValuesFor(taps)},
        {"sample_rate", 48000.0}};
}

/// An LSTM of input size 1 and one output.
inline nlohmann::json lstmDocument(int layers, int hidden)
{
    long long count = hidden + 1;
    for (int l = 0; l < layers; ++l)
        count += 4LL * hidden * ((l == 0 ? 1 : hidden) + hidden) + 6LL * hidden;
    return {{"version", "0.5.0"},
            {"architecture", "LSTM"},
            {"config", {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}}},
            {"weights", randomValuesFor(count)},
            {"sample_rate", 48000.0}};
}

/// A ConvNet of channels channels over 1 .. 512, with batch norm and tanh.
inline nlohmann::json convNetDocument(int channels)
{
    const auto dilations = doublings(512);
    std::vector<float> weights;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const auto conv = randomValuesFor(2LL * channels * (i == 0 ? 1 : channels));
        weights.insert(weights.end(), conv.begin(), conv.end());
        for (int part = 0; part < 4; ++part) // mean, variance (positive), weight, bias
            for (int c = 0; c < channels; ++c)
                weights.push_back(part == 1 ? 1.0f : 0.1f);
        weights.push_back(1e-5f); // epsilon
    }
    const auto head = randomValuesFor(channels + 1);
    weights.insert(weights.end(), head.begin(), head.end());
    return {{"version", "0.5.0"},
            {"architecture", "ConvNet"},
            {"config", {{"channels", channels}, {"dilations", dilations}, {"batchnorm", true}, {"activation", "Tanh"}}},
            {"weights", weights},
            {"sample_rate", 48000.0}};
}

/// The estimate of model (a whole model document) the loader checks before building it.
inline nam::ModelCost costOf(const nlohmann::json& model)
{
    return nam::estimateModelCost(model["architecture"].get<std::string>(), model["config"],
                                  model.value("sample_rate", -1.0), model["weights"].size());
}

} // namespace orvel::test
