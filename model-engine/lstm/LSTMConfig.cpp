/*
 * Turns an "LSTM" config object into an LSTMConfig, builds the LSTM model from it, and estimates
 * its cost. estimateCost parses the config with the same parser and checks it with the same checks
 * as the model's constructor, so an estimate is made only for a config that the model would
 * accept.
 */
#include "lstm/LSTMConfig.h"

#include "core/JsonValues.h"
#include "lstm/LSTM.h"

namespace nam::lstm
{
std::unique_ptr<DSP> LSTMConfig::create(std::vector<float>&& weights, double sampleRate)
{
    // The weights are moved into a local, so the caller's vector is left moved-from and this list
    // is destroyed when create returns.
    const std::vector<float> list = std::move(weights);
    return std::make_unique<LSTM>(numLayers, inputSize, hiddenSize, inChannels, outChannels, list, sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double /*sampleRate*/)
{
    using namespace json_values;
    constexpr const char* owner = "LSTM config";
    auto result = std::make_unique<LSTMConfig>();
    result->numLayers = toInt(require(config, "num_layers", owner), "LSTM num_layers");
    result->inputSize = toInt(require(config, "input_size", owner), "LSTM input_size");
    result->hiddenSize = toInt(require(config, "hidden_size", owner), "LSTM hidden_size");
    // Absent optional keys keep the default of 1; ranges are checked later by
    // LSTM::checkConfiguration.
    if (config.contains("in_channels"))
        result->inChannels = toInt(config["in_channels"], "LSTM in_channels");
    if (config.contains("out_channels"))
        result->outChannels = toInt(config["out_channels"], "LSTM out_channels");
    return result;
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost)
{
    const auto parsed = parseConfig(config, sampleRate);
    // The cast holds because parseConfig always returns an LSTMConfig.
    const auto& c = static_cast<const LSTMConfig&>(*parsed);
    // Checked first, so addCost only ever sees sizes that are in range.
    LSTM::checkConfiguration(c.numLayers, c.inputSize, c.hiddenSize, c.inChannels, c.outChannels, weightCount);
    LSTM::addCost(cost, c.numLayers, c.inputSize, c.hiddenSize, c.inChannels, c.outChannels, sampleRate);
}

} // namespace nam::lstm
