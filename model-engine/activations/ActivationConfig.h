#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::activations
{
class Activation;

/// The activation kinds, numbered as in model configurations.
enum class ActivationType
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10,
};

/// The activation of one place in a model configuration: a kind and its optional parameters.
/// A config built without JSON is a parameterless Sigmoid.
struct ActivationConfig
{
    ActivationType type = ActivationType::Sigmoid;
    std::optional<float> negativeSlope;
    /// Shared by every copy: a configuration repeated for each of many layers keeps one list.
    std::shared_ptr<const std::vector<float>> negativeSlopes;
    std::optional<float> minValue;
    std::optional<float> maxValue;
    std::optional<float> minSlope;
    std::optional<float> maxSlope;
};

/// Reads a name ("Tanh", ...) or an object {"type": name, parameters...}.
/// Throws std::runtime_error "Unknown activation type: " + name for an unknown name,
/// "Invalid activation config: expected string or object" for any other JSON value,
/// "Activation config object has no 'type'" for an object without "type", and
/// "PReLU negative_slopes must not be empty" for an empty slope list; a parameter of the
/// wrong JSON type fails with the JSON library's type error.
ActivationConfig parseActivationConfig(const nlohmann::json& value);

/// The activation a config describes: the shared registry instance for parameterless kinds
/// and a parameterless LeakyReLU, a new instance otherwise. Throws std::invalid_argument for a
/// PReLU config whose slope list is empty.
std::shared_ptr<Activation> createActivation(const ActivationConfig& config);

/// Adds to cost what createActivation(config) allocates (nothing for a shared registry instance)
/// and the work of applying it to valuesPerSample values per sample: in a pass of its own, or
/// (ownPass false) inside a product's epilogue.
void addActivationCost(ModelCost& cost, const ActivationConfig& config, double valuesPerSample, bool ownPass = true);

} // namespace nam::activations
