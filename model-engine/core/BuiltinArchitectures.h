#pragma once

#include "core/ModelConfig.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace nam
{
class ModelCost;

/// A built-in architecture's configuration parser.
using BuiltinParser = std::unique_ptr<ModelConfig> (*)(const nlohmann::json& config, double sampleRate);

/// Adds to cost what a model of the architecture with config and weightCount weights will hold
/// and cost (see ModelCost), counting nested models, and sets its channel counts. Makes the checks
/// building makes, in its order: throws where building would be refused, after adding what is
/// built before that.
using CostEstimator = void (*)(const nlohmann::json& config, double sampleRate, std::size_t weightCount,
                               ModelCost& cost);

struct BuiltinArchitecture
{
    const char* name;
    BuiltinParser parser;
    CostEstimator cost;
};

/// The built-in architectures in registration order. A plain table referenced from the
/// registry, so static linking keeps every parser (no self-registering objects to drop).
std::span<const BuiltinArchitecture> getBuiltinArchitectures();

/// The parser the table holds under name, or nullptr.
BuiltinParser findBuiltinParser(std::string_view name);

/// The cost estimator of the built-in architecture registered as name ("Container" included),
/// or nullptr.
CostEstimator findBuiltinCostEstimator(std::string_view name);

} // namespace nam
