#pragma once

// Model documents of any architecture and shape at any rate, with random weights, for the tests
// and benchmarks that compare the work figure with what a model costs.

#include "RealShapedModels.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace orvel::test
{
/// One layer array of a WaveNet: `layers` layers of `channels` (kernel `kernel`) over the
/// dilations 1, 2, 4 ... maxDilation, repeated.
struct ArrayShape
{
    int channels;
    int layers;
    int kernel = 3;
    int maxDilation = 512;
    const char* gating = "none"; ///< "none", "gated" or "blended"
    int bottleneck = 0;          ///< 0: the channels
    bool depthwise = false;      ///< groups_input and the layer 1x1's groups equal to the channels
};

/// A WaveNet of the arrays, chained as the engine requires (each array's head_size is the next
/// one's channels; the last one's is 1), Tanh, at `rate`.
inline nlohmann::json waveNetOf(const std::vector<ArrayShape>& arrays, double rate = 48000.0)
{
    nlohmann::json layers = nlohmann::json::array();
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const auto& a = arrays[i];
        std::vector<int> dilations;
        for (int l = 0, d = 1; l < a.layers; ++l, d = d >= a.maxDilation ? 1 : 2 * d)
            dilations.push_back(d);
        nlohmann::json array = {{"input_size", i == 0 ? 1 : arrays[i - 1].channels},
                                {"condition_size", 1},
                                {"channels", a.channels},
                                {"head_size", i + 1 < arrays.size() ? arrays[i + 1].channels : 1},
                                {"kernel_size", a.kernel},
                                {"dilations", dilations},
                                {"activation", "Tanh"},
                                {"gating_mode", a.gating},
                                {"head_bias", i + 1 == arrays.size()}};
        if (a.bottleneck > 0)
            array["bottleneck"] = a.bottleneck;
        if (a.depthwise)
        {
            array["groups_input"] = a.channels;
            array["layer1x1"] = {{"active", true}, {"groups", a.channels}};
        }
        layers.push_back(array);
    }
    const nlohmann::json config = {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.02}};
    return waveNetModel(config, randomWeights(weightCountOf(config), 7, 0.1f), rate);
}

/// A ConvNet of `blocks` blocks of channels over the dilations 1 .. 512 repeated, no batch norm.
inline nlohmann::json convNetOf(int channels, int blocks, double rate = 48000.0)
{
    std::vector<int> dilations;
    for (int b = 0; b < blocks; ++b)
        dilations.push_back(1 << (b % 10));
    std::vector<float> weights;
    for (size_t i = 0; i < dilations.size(); ++i)
    {
        const auto conv = randomValuesFor(2LL * channels * (i == 0 ? 1 : channels));
        weights.insert(weights.end(), conv.begin(), conv.end());
        weights.insert(weights.end(), (size_t) channels, 0.01f);
    }
    const auto head = randomValuesFor(channels + 1);
    weights.insert(weights.end(), head.begin(), head.end());
    return {
        {"version", "0.5.0"},
        {"architecture", "ConvNet"},
        {"config", {{"channels", channels}, {"dilations", dilations}, {"batchnorm", false}, {"activation", "Tanh"}}},
        {"weights", weights},
        {"sample_rate", rate}};
}

inline nlohmann::json lstmOf(int layers, int hidden, double rate = 48000.0)
{
    nlohmann::json model = lstmDocument(layers, hidden);
    model["sample_rate"] = rate;
    return model;
}

/// A Linear of `taps` taps on the direct or the partitioned FFT path.
inline nlohmann::json linearOf(int taps, bool direct, double rate = 48000.0)
{
    nlohmann::json model = linearImpulseResponse(taps);
    model["config"]["implementation"] = direct ? "direct" : "fft";
    model["sample_rate"] = rate;
    return model;
}

/// A container of the models (each given the container's rate), the last one running.
inline nlohmann::json containerOf(std::vector<nlohmann::json> members, double rate = 48000.0)
{
    nlohmann::json submodels = nlohmann::json::array();
    for (size_t i = 0; i < members.size(); ++i)
    {
        members[i]["sample_rate"] = rate;
        submodels.push_back({{"max_value", (double) (i + 1) / (double) members.size()}, {"model", members[i]}});
    }
    return {{"version", "0.5.4"},
            {"architecture", "SlimmableContainer"},
            {"config", {{"submodels", submodels}}},
            {"weights", nlohmann::json::array()},
            {"sample_rate", rate}};
}

} // namespace orvel::test
