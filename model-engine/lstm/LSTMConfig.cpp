#include "lstm/LSTMConfig.h"

#include "lstm/LSTM.h"

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nam::lstm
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
    throw std::runtime_error(std::string("LSTM: ") + key + " is out of range");
}
} // namespace

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float>&& weights, double sampleRate)
{
    const std::vector<float> list = std::move(weights);
    return std::make_unique<LSTM>(numLayers, inputSize, hiddenSize, inChannels, outChannels, list, sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double /*sampleRate*/)
{
    auto result = std::make_unique<LSTMConfig>();
    result->numLayers = readInt(config.at("num_layers"), "num_layers");
    result->inputSize = readInt(config.at("input_size"), "input_size");
    result->hiddenSize = readInt(config.at("hidden_size"), "hidden_size");
    if (config.contains("in_channels"))
        result->inChannels = readInt(config["in_channels"], "in_channels");
    if (config.contains("out_channels"))
        result->outChannels = readInt(config["out_channels"], "out_channels");
    return result;
}

} // namespace nam::lstm
