#pragma once

#include "core/ModelConfig.h"

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nam
{
class ModelCost;
}

namespace nam::linear
{
enum class Implementation
{
    Auto = 0,
    Direct = 1,
    PartitionedFft = 2,
};

/// Case-insensitive (ASCII letters only, defined for every byte): "auto"; "direct", "legacy",
/// "old"; "fft", "partitioned_fft", "partitioned-fft". Anything else throws std::runtime_error
/// "Unsupported Linear implementation: " + the text as given.
Implementation parseImplementation(const std::string& text);

/// FFT partition size for a receptive field: 256 up to 2048 taps, 512 up to 8192, 1024 above.
int partitionSizeFor(int receptiveField) noexcept;

/// The parsed "config" of a "Linear" model. Values are checked when the model is created.
class LinearConfig : public ModelConfig
{
public:
    int receptiveField = 0;
    bool bias = false;
    int inChannels = 1;
    int outChannels = 1;
    Implementation implementation = Implementation::Auto;

    /// weights: receptiveField taps (the first multiplies the current sample), then the bias
    /// when bias is set. Throws on channel counts, sizes or a weight count that do not fit.
    std::unique_ptr<DSP> create(std::vector<float>&& weights, double sampleRate) override;
};

/// Reads "receptive_field", "bias", "in_channels" (default 1), "out_channels" (default 1) and
/// "implementation" (default "auto"), in that order. The sample rate is not used.
std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate);

/// The cost estimator registered for "Linear" (see CostEstimator): reads config as parseConfig,
/// checks it as the model does, and adds the model's cost prepared for the runtime's blocks.
void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost);

} // namespace nam::linear
