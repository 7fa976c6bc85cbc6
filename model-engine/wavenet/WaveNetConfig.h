#pragma once

#include "core/DSP.h"
#include "core/ModelConfig.h"
#include "core/ModelCost.h"
#include "wavenet/LayerArrayParams.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nam::wavenet
{
/// A parsed "WaveNet" configuration; create() builds the model from it and the weights.
class WaveNetConfig : public ModelConfig
{
public:
    int inChannels = 1;
    std::vector<LayerArrayParams> layerArrays;
    float headScale = 0.0f;
    bool withHead = false;
    std::optional<HeadConfig> head;
    std::unique_ptr<DSP> conditionDSP;

    /// Moves the conditioning model into the new WaveNet.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;
};

/// Reads a "WaveNet" config object (the file's sample rate alongside; -1 when absent). Builds
/// the "condition_dsp" model through the loader. Throws std::runtime_error or
/// std::invalid_argument with the configuration's messages; the JSON library's errors for
/// wrong JSON types pass through.
WaveNetConfig parseWaveNetConfig(const nlohmann::json& config, double sampleRate);

/// parseWaveNetConfig without the conditioning model: reads everything else of config into
/// result, with the same checks in the same order.
void parseWaveNetLayers(const nlohmann::json& config, WaveNetConfig& result);

/// The cost estimator registered for "WaveNet" (see CostEstimator): for a slimmable configuration
/// that of slimmable_wavenet::estimateCost, else addWaveNetCost.
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

/// What addWaveNetCost read on its way.
struct WaveNetCostParts
{
    ModelCost condition; ///< the conditioning model's own cost (zero without one)
};

/// Adds to cost the WaveNet config describes (with weightCount weights, expecting sampleRate), its
/// conditioning model included, prepared for the runtime's blocks; reads and checks config as
/// parseWaveNetConfig and the model do, and throws where they would, after adding what is built
/// before that.
WaveNetCostParts addWaveNetCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount,
                                ModelCost& cost);

/// The parser registered for "WaveNet". A layer array whose "slimmable" object names the
/// method "slice_channels_uniform" makes it a slimmable_wavenet::SlimmableWavenetConfig (parsed
/// when it creates its model); any other non-empty method is refused.
std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate);

/// "none", "gated" or "blended"; throws std::runtime_error "Invalid gating_mode: " + text.
GatingMode parseGatingMode(const std::string& text);

/// The FiLM point under key of a layer-array object: inactive when absent or false; otherwise
/// an object with "active" (true), "shift" (true) and "groups" (1).
FiLMParams parseFiLMParams(const nlohmann::json& layerArray, const std::string& key);

} // namespace nam::wavenet
