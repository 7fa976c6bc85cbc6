#include "core/ConfigParserRegistry.h"

#include <stdexcept>

namespace nam
{
ConfigParserRegistry& getConfigParserRegistry()
{
    static ConfigParserRegistry registry;
    return registry;
}

void registerConfigParser(const std::string& name, ConfigParser parser)
{
    auto& registry = getConfigParserRegistry();
    if (registry.count(name) != 0)
        throw std::runtime_error("Config parser already registered for: " + name);
    registry.emplace(name, std::move(parser));
}

std::unique_ptr<ModelConfig> createModelConfig(const std::string& architecture, const nlohmann::json& config,
                                               double sampleRate)
{
    auto& registry = getConfigParserRegistry();
    auto it = registry.find(architecture);
    if (it == registry.end())
        throw std::runtime_error("No config parser registered for architecture: " + architecture);
    return it->second(config, sampleRate);
}

void ensureBuiltinConfigParsers() {}

} // namespace nam
