#pragma once

#include "activations/Activation.h"
#include "activations/ActivationConfig.h"
#include "core/ModelConfig.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::convnet
{
/// The parsed "config" of a "ConvNet" model file.
class ConvNetConfig : public ModelConfig
{
public:
    int channels = 0;
    std::vector<int> dilations;
    bool batchNorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int inChannels = 1;
    int outChannels = 1;

    /// Builds a nam::convnet::ConvNet; throws when the list does not fit the configuration.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;
};

/// Reads, in this order, "channels", "dilations", "batchnorm", "activation" (required) and
/// "groups", "in_channels", "out_channels" (default 1). A wrong type throws the JSON library's
/// error; a missing key, a fraction or a number that does not fit an int throws
/// std::runtime_error.
/// sampleRate is not used.
std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate);

/// The cost estimator registered for "ConvNet" (see CostEstimator): reads config as parseConfig,
/// checks it as the model does, and adds the model's cost prepared for the runtime's blocks.
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

} // namespace nam::convnet
