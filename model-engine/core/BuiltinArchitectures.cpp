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
    {"Linear", &linear::parseConfig},
    {"LSTM", &lstm::parseConfig},
    {"WaveNet", &wavenet::parseConfig}, // also builds slimmable WaveNets
    {"ConvNet", &convnet::parseConfig},
    {"SlimmableContainer", &container::parseConfig},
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

} // namespace nam
