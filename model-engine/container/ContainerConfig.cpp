#include "container/ContainerConfig.h"

#include "container/ContainerModel.h"
#include "core/ModelLoader.h"

#include <stdexcept>

namespace nam::container
{
ContainerConfig::ContainerConfig(nlohmann::json value, double rate) : config(std::move(value)), sampleRate(rate) {}

std::unique_ptr<DSP> ContainerConfig::create(std::vector<float>&& /*weights*/, double rate)
{
    const auto found = config.is_object() ? config.find("submodels") : config.end();
    if (found == config.end() || !found->is_array() || found->empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");

    std::vector<Submodel> submodels;
    for (const auto& element : *found)
    {
        const double maxValue = element.at("max_value").get<double>();
        // Nested models pass the loader's nesting guard, so containers cannot nest without end.
        auto model = createModelFromJson(element.at("model"));
        if (!model)
            throw std::runtime_error("SlimmableContainer: a submodel's architecture built no model");
        submodels.push_back({maxValue, std::move(model)});
    }
    return std::make_unique<ContainerModel>(std::move(submodels), rate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate)
{
    return std::make_unique<ContainerConfig>(config, sampleRate);
}

} // namespace nam::container
