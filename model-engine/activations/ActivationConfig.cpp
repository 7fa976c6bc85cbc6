/*
 * Turns a JSON activation entry into an ActivationConfig, builds the matching Activation from it,
 * and charges a ModelCost for what building allocates plus the per-sample work. Parameterless
 * kinds come from the shared registry, while parameterised ones get new instances.
 * addActivationCost repeats that split, so the two functions must change together.
 */
#include "activations/ActivationConfig.h"

#include "activations/ActivationLeakyHardTanh.h"
#include "activations/ActivationLeakyReLU.h"
#include "activations/ActivationPReLU.h"
#include "activations/ActivationRegistry.h"
#include "core/JsonValues.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace nam::activations
{
namespace
{
ActivationType typeFromName(const std::string& name)
{
    // Lookup is case-sensitive, and both "LeakyHardtanh" and "LeakyHardTanh" map to one kind. A
    // name such as "tanh" is not found and throws, with the name passed through limits::echo for
    // the message.
    static const std::unordered_map<std::string, ActivationType> names = {
        {"Tanh", ActivationType::Tanh},
        {"Hardtanh", ActivationType::Hardtanh},
        {"Fasttanh", ActivationType::Fasttanh},
        {"ReLU", ActivationType::ReLU},
        {"LeakyReLU", ActivationType::LeakyReLU},
        {"PReLU", ActivationType::PReLU},
        {"Sigmoid", ActivationType::Sigmoid},
        {"SiLU", ActivationType::SiLU},
        {"Hardswish", ActivationType::Hardswish},
        {"LeakyHardtanh", ActivationType::LeakyHardtanh},
        {"LeakyHardTanh", ActivationType::LeakyHardtanh},
        {"Softsign", ActivationType::Softsign},
    };
    auto it = names.find(name);
    if (it == names.end())
        throw std::runtime_error("Unknown activation type: " + limits::echo(name));
    return it->second;
}
// A parameter as float; a number beyond float's range is refused rather than narrowed.
float floatOr(const nlohmann::json& object, const char* key, float fallback)
{
    auto it = object.find(key);
    return it == object.end() ? fallback : json_values::toFloat(*it, key);
}
} // namespace

ActivationConfig parseActivationConfig(const nlohmann::json& value)
{
    ActivationConfig config;
    // A bare string gives a config with no parameters: "PReLU", for example, later becomes a PReLU
    // with slope 0.01, and "LeakyReLU" becomes the registry's instance.
    if (value.is_string())
    {
        config.type = typeFromName(value.get<std::string>());
        return config;
    }
    if (!value.is_object())
        throw std::runtime_error("Invalid activation config: expected string or object");
    if (!value.contains("type"))
        throw std::runtime_error("Activation config object has no 'type'");

    // get<std::string> throws the JSON library's type error when "type" is present but not a
    // string.
    config.type = typeFromName(value["type"].get<std::string>());
    switch (config.type)
    {
    case ActivationType::PReLU:
        // A single "negative_slope" wins when both keys are present; with neither key, both fields
        // stay empty.
        if (value.contains("negative_slope"))
            config.negativeSlope = json_values::toFloat(value["negative_slope"], "negative_slope");
        else if (value.contains("negative_slopes"))
        {
            const auto& slopes = value["negative_slopes"];
            if (!slopes.is_array())
                slopes.get<std::vector<float>>(); // the library's type error
            // Made shared so every copy of this config, and every PReLU built from it, points at
            // one vector.
            auto list = std::make_shared<std::vector<float>>();
            list->reserve(slopes.size());
            for (const auto& slope : slopes)
                list->push_back(json_values::toFloat(slope, "negative_slopes"));
            // Refused here: the channel index is taken modulo the slope count while processing.
            if (list->empty())
                throw std::runtime_error("PReLU negative_slopes must not be empty");
            config.negativeSlopes = std::move(list);
        }
        break;
    case ActivationType::LeakyReLU:
        // An object-form LeakyReLU always gets a slope here (0.01 when the key is absent), so
        // createActivation gives it its own instance, while the string form uses the registry's.
        config.negativeSlope = floatOr(value, "negative_slope", 0.01f);
        break;
    case ActivationType::LeakyHardtanh:
        // All four LeakyHardtanh fields are filled here, with defaults -1, 1, 0.01 and 0.01 when a
        // key is absent.
        config.minValue = floatOr(value, "min_val", -1.0f);
        config.maxValue = floatOr(value, "max_val", 1.0f);
        config.minSlope = floatOr(value, "min_slope", 0.01f);
        config.maxSlope = floatOr(value, "max_slope", 0.01f);
        break;
    // Other kinds ignore any extra keys: {"type": "Tanh", "negative_slope": 0.2} yields a plain
    // Tanh.
    default:
        break;
    }
    return config;
}

std::shared_ptr<Activation> createActivation(const ActivationConfig& config)
{
    // The registry's pointers have a no-op deleter, so returning them never frees the shared
    // instances.
    switch (config.type)
    {
    case ActivationType::Tanh:
        return getActivation("Tanh");
    case ActivationType::Hardtanh:
        return getActivation("Hardtanh");
    case ActivationType::Fasttanh:
        return getActivation("Fasttanh");
    case ActivationType::ReLU:
        return getActivation("ReLU");
    case ActivationType::Sigmoid:
        return getActivation("Sigmoid");
    case ActivationType::SiLU:
        return getActivation("SiLU");
    case ActivationType::Hardswish:
        return getActivation("Hardswish");
    case ActivationType::Softsign:
        return getActivation("Softsign");
    case ActivationType::LeakyReLU:
        if (config.negativeSlope)
            return std::make_shared<ActivationLeakyReLU>(*config.negativeSlope);
        return getActivation("LeakyReLU");
    case ActivationType::PReLU:
        if (config.negativeSlopes)
            return std::make_shared<ActivationPReLU>(config.negativeSlopes);
        // A single slope becomes a one-element list, which serves every channel because the slope
        // index wraps.
        if (config.negativeSlope)
            return std::make_shared<ActivationPReLU>(std::vector<float>{*config.negativeSlope});
        // Reached by a PReLU read from a bare string, which has neither slope field.
        return std::make_shared<ActivationPReLU>(std::vector<float>{0.01f});
    case ActivationType::LeakyHardtanh:
        return std::make_shared<ActivationLeakyHardTanh>(
            config.minValue.value_or(-1.0f), config.maxValue.value_or(1.0f), config.minSlope.value_or(0.01f),
            config.maxSlope.value_or(0.01f));
    }
    // Reached only for a type value outside the enumerators; the caller gets an empty pointer.
    return {};
}

// Must match createActivation case by case. For example, a LeakyReLU read from an object has
// negativeSlope set and is charged 128 bytes, while one read from a string is charged nothing.
void addActivationCost(ModelCost& cost, const ActivationConfig& config, double valuesPerSample, bool ownPass)
{
    // The kinds createActivation makes a new instance of (with its shared pointer's control block).
    const bool own = config.type == ActivationType::PReLU || config.type == ActivationType::LeakyHardtanh ||
                     (config.type == ActivationType::LeakyReLU && config.negativeSlope);
    if (own)
        cost.holdBytes(128.0, ModelCost::building);
    if (config.type == ActivationType::PReLU && !config.negativeSlopes)
        cost.holdBytes(48.0, ModelCost::building); // its own one-slope list; a longer list is shared
    // The application work is charged for every kind, shared or not.
    cost.addActivation(valuesPerSample, ownPass);
}

} // namespace nam::activations
