#pragma once

#include "core/ModelConfig.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace nam
{
/// Parses an architecture's "config" object (the file's sample rate alongside).
using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sampleRate)>;

/// Process-wide map from architecture name (exact, case-sensitive) to parser. It has no lock:
/// it is written only while built-ins are registered (first use, and the first
/// ensureBuiltinConfigParsers call on the message thread); every later use only reads.
using ConfigParserRegistry = std::unordered_map<std::string, ConfigParser>;

/// The registry, created with the built-in architectures on first use.
ConfigParserRegistry& getConfigParserRegistry();

/// Throws std::runtime_error "Config parser already registered for: " + name on a duplicate.
void registerConfigParser(const std::string& name, ConfigParser parser);

/// Throws std::runtime_error "No config parser registered for architecture: " + architecture.
std::unique_ptr<ModelConfig> createModelConfig(const std::string& architecture, const nlohmann::json& config,
                                               double sampleRate);

/// Registers every built-in architecture name that is missing (adds "Container" on first call).
void ensureBuiltinConfigParsers();

} // namespace nam
