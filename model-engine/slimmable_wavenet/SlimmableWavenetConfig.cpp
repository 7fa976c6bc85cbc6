#include "slimmable_wavenet/SlimmableWavenetConfig.h"

#include "core/JsonValues.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "slimmable_wavenet/SlimmableWavenet.h"
#include "wavenet/WaveNet.h"
#include "wavenet/WaveNetConfig.h"

#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace nam::slimmable_wavenet
{
namespace
{
using nlohmann::json;

// A width as the other integer fields of a WaveNet configuration are read: a fraction is
// truncated toward zero; a value beyond int's range is refused rather than converted.
int readWidth(const json& value)
{
    if (value.is_number_float())
    {
        const double d = std::trunc(value.get<double>());
        if (!(d >= (double) INT_MIN && d <= (double) INT_MAX))
            throw std::runtime_error("SlimmableWavenet: allowed_channels entry " + limits::echo(value.dump()) +
                                     " is out of range");
        return (int) d;
    }
    return json_values::toInt(value, "SlimmableWavenet: allowed_channels entry");
}

std::vector<int> allowedChannels(const json& array, size_t index, const wavenet::LayerArrayParams& params)
{
    if (!array.is_object() || !array.contains("slimmable") || !array["slimmable"].is_object())
        return {};
    const json& slimmable = array["slimmable"];
    const std::string method = slimmable.value("method", std::string());
    if (method != "slice_channels_uniform")
        throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + limits::echo(method) + "'");

    const json* allowed = nullptr;
    if (slimmable.contains("kwargs") && !slimmable["kwargs"].is_null())
    {
        const json& kwargs = slimmable["kwargs"];
        if (!kwargs.is_object())
            throw std::runtime_error("SlimmableWavenet: slimmable.kwargs must be an object");
        if (kwargs.contains("allowed_channels"))
            allowed = &kwargs["allowed_channels"];
    }
    std::vector<int> widths;
    if (allowed)
    {
        if (!allowed->is_array())
            throw std::runtime_error("SlimmableWavenet: allowed_channels must be an array");
        widths.reserve(allowed->size());
        for (const auto& v : *allowed)
            widths.push_back(readWidth(v));
        return widths;
    }
    // Every width up to the array's channels: a count taken from the file, so it is bounded
    // before the list is built.
    limits::checkRange("SlimmableWavenet: channels of layer array " + std::to_string(index), params.channels, 1,
                       limits::kMaxChannels);
    for (int c = 1; c <= params.channels; ++c)
        widths.push_back(c);
    return widths;
}
} // namespace

SlimmableWavenetConfig::SlimmableWavenetConfig(nlohmann::json config_, double sampleRate_)
    : config(std::move(config_)), sampleRate(sampleRate_)
{
}

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float>&& weights, double rate)
{
    const json& waveNetConfig = config.is_object() && config.contains("model") ? config["model"] : config;
    // All the WaveNet checks, the conditioning model's included; that model is rebuilt from its
    // description for every width.
    wavenet::WaveNetConfig parsed = wavenet::parseWaveNetConfig(waveNetConfig, sampleRate);
    parsed.conditionDSP.reset();

    const json& layers = waveNetConfig["layers"];
    std::vector<std::vector<int>> allowed;
    allowed.reserve(parsed.layerArrays.size());
    for (size_t i = 0; i < parsed.layerArrays.size(); ++i)
        allowed.push_back(allowedChannels(layers[i], i, parsed.layerArrays[i]));

    json conditioning = nullptr;
    if (waveNetConfig.contains("condition_dsp") && !waveNetConfig["condition_dsp"].is_null())
        conditioning = waveNetConfig["condition_dsp"];

    return std::make_unique<SlimmableWavenet>(std::move(parsed.layerArrays), std::move(allowed), parsed.inChannels,
                                              parsed.headScale, parsed.withHead, std::move(conditioning),
                                              std::move(weights), rate);
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost)
{
    const json& waveNetConfig = config.is_object() && config.contains("model") ? config["model"] : config;
    const auto parts = wavenet::addWaveNetCost(waveNetConfig, sampleRate, weightCount, cost);
    cost.holdFloats((double) weightCount, ModelCost::building); // checked against the configuration
    // A level switch builds and sizes the next level's WaveNet, with a conditioning model of its
    // own, while the running one still plays; the full width bounds any narrower one.
    wavenet::WaveNetConfig shape;
    wavenet::parseWaveNetLayers(waveNetConfig, shape);
    const bool conditioned = waveNetConfig.contains("condition_dsp") && !waveNetConfig["condition_dsp"].is_null();
    ModelCost staged;
    wavenet::WaveNet::addCost(staged, shape.inChannels, shape.layerArrays, std::nullopt,
                              conditioned ? &parts.condition : nullptr, limits::kPreparedBlockSize);
    cost.levelSwitchBytes += staged.memoryBytes + parts.condition.memoryBytes;
    // The description it rebuilds the conditioning model from holds at most what that model does
    // when built.
    cost.holdBytes(parts.condition.builtBytes, ModelCost::building);
}

} // namespace nam::slimmable_wavenet
