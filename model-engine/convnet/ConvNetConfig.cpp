#include "convnet/ConvNetConfig.h"

#include "convnet/ConvNet.h"

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nam::convnet
{
namespace
{
// The JSON library converts a number to int by a plain cast, which wraps large integers and
// is undefined for large floating values; a size must fit an int before it is trusted.
int readInt(const nlohmann::json& value, const char* key)
{
    if (value.is_number_unsigned())
    {
        if (value.get<uint64_t>() <= (uint64_t) INT_MAX)
            return (int) value.get<uint64_t>();
    }
    else if (value.is_number_integer())
    {
        const int64_t v = value.get<int64_t>();
        if (v >= INT_MIN && v <= INT_MAX)
            return (int) v;
    }
    else
    {
        const double v = value.get<double>(); // a non-number throws the library's type error
        if (v > (double) INT_MIN - 1.0 && v < (double) INT_MAX + 1.0)
            return (int) v;
    }
    throw std::runtime_error(std::string("ConvNet: ") + key + " is out of range");
}
} // namespace

std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float>&& weights, double sampleRate)
{
    const std::vector<float> list = std::move(weights);
    return std::make_unique<ConvNet>(inChannels, outChannels, channels, dilations, batchNorm, activation, groups, list,
                                     sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double /*sampleRate*/)
{
    auto result = std::make_unique<ConvNetConfig>();
    result->channels = readInt(config.at("channels"), "channels");
    const auto& dilations = config.at("dilations");
    if (!dilations.is_array())
        dilations.get<std::vector<int>>(); // throws the library's type error
    for (const auto& d : dilations)
        result->dilations.push_back(readInt(d, "dilations"));
    result->batchNorm = config.at("batchnorm").get<bool>();
    result->activation = activations::parseActivationConfig(config.at("activation"));
    if (config.contains("groups"))
        result->groups = readInt(config["groups"], "groups");
    if (config.contains("in_channels"))
        result->inChannels = readInt(config["in_channels"], "in_channels");
    if (config.contains("out_channels"))
        result->outChannels = readInt(config["out_channels"], "out_channels");
    return result;
}

} // namespace nam::convnet
