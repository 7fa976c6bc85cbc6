#pragma once

#include "core/ModelConfig.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::lstm
{
/// The parsed "config" of an "LSTM" model file.
class LSTMConfig : public ModelConfig
{
public:
    int numLayers = 0;
    int inputSize = 0;
    int hiddenSize = 0;
    int inChannels = 1;
    int outChannels = 1;

    /// Builds a nam::lstm::LSTM; throws when the list is shorter than the sizes need.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;
};

/// Reads "num_layers", "input_size", "hidden_size" (required) and "in_channels",
/// "out_channels" (default 1). A wrong type throws the JSON library's error; a missing key, a
/// fraction or a number that does not fit an int throws std::runtime_error. sampleRate is
/// not used.
std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate);

/// The cost estimator registered for "LSTM" (see CostEstimator): reads config as parseConfig,
/// checks it as the model does, and adds the model's cost, its warm-up at sampleRate (the rate the
/// model is built with).
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

} // namespace nam::lstm
