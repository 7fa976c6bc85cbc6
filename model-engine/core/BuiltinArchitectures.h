#pragma once

#include "core/ModelConfig.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace nam
{
/// A built-in architecture's configuration parser.
using BuiltinParser = std::unique_ptr<ModelConfig> (*)(const nlohmann::json& config, double sampleRate);

struct BuiltinArchitecture
{
    const char* name;
    BuiltinParser parser;
};

/// The built-in architectures in registration order. A plain table referenced from the
/// registry, so static linking keeps every parser (no self-registering objects to drop).
std::span<const BuiltinArchitecture> getBuiltinArchitectures();

/// The parser the table holds under name, or nullptr.
BuiltinParser findBuiltinParser(std::string_view name);

} // namespace nam
