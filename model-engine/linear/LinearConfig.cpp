/*
 * Turns a Linear model's JSON config into a LinearConfig, maps implementation names to the enum,
 * picks the FFT partition size by receptive field, and builds or costs a Linear from it.
 * estimateCost runs the same parse and checks as construction without allocating the model.
 */
#include "linear/LinearConfig.h"

#include "core/JsonValues.h"
#include "core/ModelLimits.h"
#include "linear/Linear.h"

#include <stdexcept>

namespace nam::linear
{
Implementation parseImplementation(const std::string& text)
{
    // Folds ASCII capitals only: C tolower on a negative char is undefined.
    std::string folded = text;
    // Matching is case-insensitive but otherwise exact: FFT selects PartitionedFft, while a name
    // with spaces throws.
    for (char& ch : folded)
        if (ch >= 'A' && ch <= 'Z')
            ch = (char) (ch - 'A' + 'a');

    if (folded == "auto")
        return Implementation::Auto;
    if (folded == "direct" || folded == "legacy" || folded == "old")
        return Implementation::Direct;
    if (folded == "fft" || folded == "partitioned_fft" || folded == "partitioned-fft")
        return Implementation::PartitionedFft;
    throw std::runtime_error("Unsupported Linear implementation: " + limits::echo(text));
}

int partitionSizeFor(int receptiveField) noexcept
{
    // For example, a receptive field of 3000 gets partitions of 512.
    if (receptiveField <= 2048)
        return 256;
    if (receptiveField <= 8192)
        return 512;
    return 1024;
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float>&& weights, double sampleRate)
{
    return std::make_unique<Linear>(*this, std::move(weights), sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double /*sampleRate*/)
{
    using namespace json_values;
    constexpr const char* owner = "Linear config";
    auto result = std::make_unique<LinearConfig>();
    result->receptiveField = toInt(require(config, "receptive_field", owner), "Linear receptive_field");
    result->bias = require(config, "bias", owner).get<bool>();
    // A missing in_channels or out_channels leaves the LinearConfig's default; sampleRate is not
    // used here.
    if (config.contains("in_channels"))
        result->inChannels = toInt(config["in_channels"], "Linear in_channels");
    if (config.contains("out_channels"))
        result->outChannels = toInt(config["out_channels"], "Linear out_channels");
    if (config.contains("implementation"))
        result->implementation = parseImplementation(config["implementation"].get<std::string>());
    return result;
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost)
{
    const auto parsed = parseConfig(config, sampleRate);
    // The cast holds because parseConfig always makes a LinearConfig. Checking before addCost
    // makes bad sizes throw instead of being costed.
    const auto& linear = static_cast<const LinearConfig&>(*parsed);
    Linear::checkConfiguration(linear, weightCount);
    Linear::addCost(cost, linear, limits::kPreparedBlockSize);
}

} // namespace nam::linear
