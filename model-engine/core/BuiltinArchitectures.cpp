#include "core/BuiltinArchitectures.h"

#include "container/ContainerConfig.h"
#include "convnet/ConvNetConfig.h"
#include "linear/LinearConfig.h"
#include "lstm/LSTMConfig.h"
#include "wavenet/WaveNetConfig.h"

namespace nam
{
namespace
{
// Registration order. Each architecture family adds its one line at its place.
constexpr BuiltinArchitecture kBuiltinArchitectures[] = {
    {"Linear", &linear::parseConfig, &linear::estimateCost},
    {"LSTM", &lstm::parseConfig, &lstm::estimateCost},
    {"WaveNet", &wavenet::parseConfig, &wavenet::estimateCost}, // also builds slimmable WaveNets
    {"ConvNet", &convnet::parseConfig, &convnet::estimateCost},
    {"SlimmableContainer", &container::parseConfig, &container::estimateCost},
};
} // namespace

std::span<const BuiltinArchitecture> getBuiltinArchitectures()
{
    return kBuiltinArchitectures;
}

BuiltinParser findBuiltinParser(std::string_view name)
{
    for (const auto& entry : kBuiltinArchitectures)
        if (name == entry.name)
            return entry.parser;
    return nullptr;
}

CostEstimator findBuiltinCostEstimator(std::string_view name)
{
    // "Container" is registered later (ensureBuiltinConfigParsers) with the container's parser.
    if (name == "Container")
        name = "SlimmableContainer";
    for (const auto& entry : kBuiltinArchitectures)
        if (name == entry.name)
            return entry.cost;
    return nullptr;
}

} // namespace nam
