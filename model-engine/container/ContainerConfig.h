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

namespace nam::container
{
/// The "config" of a "SlimmableContainer" (or "Container") file, kept as it is: the submodels
/// are built only by create().
class ContainerConfig : public ModelConfig
{
public:
    ContainerConfig(nlohmann::json config, double sampleRate);

    /// Builds every submodel of "submodels" with createModelFromJson and the container around
    /// them (see ContainerModel for its checks). The weights are not used.
    /// Throws std::runtime_error "SlimmableContainer: 'submodels' must be a non-empty array"
    /// unless "submodels" is an array with at least one element; an element without
    /// "max_value" or "model", or with a non-number max value, throws the JSON library's
    /// error; a submodel's own failure propagates unchanged.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;

    const nlohmann::json& getConfig() const noexcept { return config; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    nlohmann::json config;
    double sampleRate;
};

/// The container parser, registered as "SlimmableContainer" and "Container". Never fails.
std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate);

/// The cost estimator registered for both names (see CostEstimator): every submodel, each held
/// beside the others and one running at a time, read in the order create() builds them, so that
/// a container whose members are too much together is refused before any is built.
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

} // namespace nam::container
