/*
 * Turns the JSON config of a ConvNet model into a ConvNetConfig, builds the ConvNet from it and
 * the flat weights, and estimates its cost. estimateCost goes through parseConfig, so both read
 * the file the same way. It then runs the model's own configuration check against the weight count
 * before adding the cost for the runtime's prepared block size.
 */
#include "convnet/ConvNetConfig.h"

#include "convnet/ConvNet.h"
#include "core/JsonValues.h"
#include "core/ModelLimits.h"

namespace nam::convnet
{
std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float>&& weights, double sampleRate)
{
    // Moving into a local list empties the caller's vector, which ModelConfig::create says it
    // consumes; the list is destroyed when create returns.
    const std::vector<float> list = std::move(weights);
    return std::make_unique<ConvNet>(inChannels, outChannels, channels, dilations, batchNorm, activation, groups, list,
                                     sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double /*sampleRate*/)
{
    using namespace json_values;
    constexpr const char* owner = "ConvNet config";
    auto result = std::make_unique<ConvNetConfig>();
    result->channels = toInt(require(config, "channels", owner), "ConvNet channels");
    const auto& dilations = require(config, "dilations", owner);
    // For a non-array, converting to a vector of ints raises the JSON library's type error instead
    // of the loop below iterating an object's values or a scalar.
    if (!dilations.is_array())
        dilations.get<std::vector<int>>(); // throws the library's type error
    for (const auto& d : dilations)
        result->dilations.push_back(toInt(d, "ConvNet dilation"));
    result->batchNorm = require(config, "batchnorm", owner).get<bool>();
    result->activation = activations::parseActivationConfig(require(config, "activation", owner));
    if (config.contains("groups"))
        result->groups = toInt(config["groups"], "ConvNet groups");
    if (config.contains("in_channels"))
        result->inChannels = toInt(config["in_channels"], "ConvNet in_channels");
    if (config.contains("out_channels"))
        result->outChannels = toInt(config["out_channels"], "ConvNet out_channels");
    return result;
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost)
{
    const auto parsed = parseConfig(config, sampleRate);
    const auto& c = static_cast<const ConvNetConfig&>(*parsed);
    ConvNet::checkConfiguration(c.inChannels, c.outChannels, c.channels, c.dilations, c.batchNorm, c.groups,
                                weightCount);
    ConvNet::addCost(cost, c.inChannels, c.outChannels, c.channels, c.dilations, c.batchNorm, c.activation, c.groups,
                     limits::kPreparedBlockSize);
}

} // namespace nam::convnet
