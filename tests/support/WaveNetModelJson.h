#pragma once

// Builds WaveNet model documents with random weights, for tests and benchmarks.

#include "wavenet/WaveNet.h"
#include "wavenet/WaveNetConfig.h"

#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace orvel::test
{
/// The WaveNet most captured amplifiers use: two arrays of ten layers (kernel 3, dilations
/// 1 .. 512), 16 then 8 channels, Tanh, no gating, head_scale 0.02.
inline nlohmann::json standardWaveNetConfig()
{
    const nlohmann::json dilations = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    return {
        {"layers",
         {{{"input_size", 1},
           {"condition_size", 1},
           {"channels", 16},
           {"head_size", 8},
           {"kernel_size", 3},
           {"dilations", dilations},
           {"activation", "Tanh"},
           {"gated", false},
           {"head_bias", false}},
          {{"input_size", 16},
           {"condition_size", 1},
           {"channels", 8},
           {"head_size", 1},
           {"kernel_size", 3},
           {"dilations", dilations},
           {"activation", "Tanh"},
           {"gated", false},
           {"head_bias", true}}}},
        {"head", nullptr},
        {"head_scale", 0.02},
    };
}

/// The number of weights config takes, counted by the engine's own parser.
inline long long weightCountOf(const nlohmann::json& config, double sampleRate = 48000.0)
{
    auto parsed = nam::wavenet::parseWaveNetConfig(config, sampleRate);
    return nam::wavenet::WaveNet::countWeights(parsed.layerArrays, parsed.withHead ? parsed.head : std::nullopt);
}

/// Normal random weights of standard deviation sigma; the last one (the output scale) is
/// headScale.
inline std::vector<float> randomWeights(long long count, unsigned seed, float sigma = 0.2f, float headScale = 0.02f)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, sigma);
    std::vector<float> w((size_t) count);
    for (auto& v : w)
        v = dist(rng);
    if (!w.empty())
        w.back() = headScale;
    return w;
}

/// A whole model document ("version", "architecture", "config", "weights", "sample_rate").
inline nlohmann::json waveNetModel(const nlohmann::json& config, const std::vector<float>& weights,
                                   double sampleRate = 48000.0)
{
    return {{"version", "0.5.4"},
            {"architecture", "WaveNet"},
            {"config", config},
            {"weights", weights},
            {"sample_rate", sampleRate}};
}

} // namespace orvel::test
