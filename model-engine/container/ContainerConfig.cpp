/*
 * Turns a container's JSON into a model and estimates what it will cost. parseConfig only stores
 * the JSON and rate. create() later builds each submodel from its own "model" entry and hands the
 * list to ContainerModel, whose constructor does the checks. estimateCost walks the same entries
 * in the same order. It adds each nested model's cost as an alternative, then runs
 * ContainerModel's static checks on the gathered facts, so a bad container is refused before any
 * member is built.
 */
#include "container/ContainerConfig.h"

#include "container/ContainerModel.h"
#include "core/ModelCost.h"
#include "core/ModelLoader.h"

#include <stdexcept>

namespace nam::container
{
ContainerConfig::ContainerConfig(nlohmann::json value, double rate) : config(std::move(value)), sampleRate(rate) {}

// The weights are ignored because each submodel is built from its own "model" JSON.
std::unique_ptr<DSP> ContainerConfig::create(std::vector<float>&& /*weights*/, double rate)
{
    // A config that is not an object is treated as having no submodels and gets the error below.
    const auto found = config.is_object() ? config.find("submodels") : config.end();
    if (found == config.end() || !found->is_array() || found->empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");

    std::vector<Submodel> submodels;
    for (const auto& element : *found)
    {
        // Read before the model is built, so a missing or non-number max_value throws before any
        // building work.
        const double maxValue = element.at("max_value").get<double>();
        // Nested models pass the loader's nesting guard, so containers cannot nest without end.
        auto model = createModelFromJson(element.at("model"));
        if (!model)
            throw std::runtime_error("SlimmableContainer: a submodel's architecture built no model");
        // Kept in file order; ContainerModel refuses the list unless the max values ascend
        // strictly.
        submodels.push_back({maxValue, std::move(model)});
    }
    return std::make_unique<ContainerModel>(std::move(submodels), rate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate)
{
    // Never fails: every check waits until create() or estimateCost.
    return std::make_unique<ContainerConfig>(config, sampleRate);
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t /*weightCount*/, ModelCost& cost)
{
    // As create() reads and checks it; the messages are its own.
    const auto found = config.is_object() ? config.find("submodels") : config.end();
    if (found == config.end() || !found->is_array() || found->empty())
        throw std::runtime_error("no submodels");
    // Space for the Submodel list itself, held only while building.
    cost.holdBytes((double) found->size() * sizeof(Submodel), ModelCost::building);
    std::vector<ContainerModel::SubmodelFacts> facts;
    for (const auto& element : *found)
    {
        const double maxValue = element.at("max_value").get<double>();
        // Members are costed as alternatives, held together but run one at a time.
        const auto member = addNestedModelCost(element.at("model"), cost, NestedModelRole::alternative);
        facts.push_back({maxValue, true, member.sampleRate, member.inputChannels, member.outputChannels});
    }
    // The constructor's checks, run on facts so that no model is built. After they pass, facts is
    // non-empty, so front() below is valid.
    ContainerModel::checkSubmodelFacts(facts, sampleRate);
    cost.inputChannels = facts.front().inChannels;
    cost.outputChannels = facts.front().outChannels;
}

} // namespace nam::container
