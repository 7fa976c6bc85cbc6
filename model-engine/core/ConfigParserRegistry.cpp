/*
 * Keeps the process-wide map from architecture names to config parsers, seeded from the built-in
 * table on first use, and dispatches parsing by name. registerConfigParser throws on a duplicate.
 * ensureBuiltinConfigParsers only fills absent names, so calls after the first add nothing.
 */
#include "core/ConfigParserRegistry.h"

#include "core/BuiltinArchitectures.h"
#include "core/ModelLimits.h"

#include <stdexcept>
#include <string_view>

namespace nam
{
ConfigParserRegistry& getConfigParserRegistry()
{
    // A function-local static initialised by a lambda, so the built-ins are already in the map
    // when any caller first gets it, even a caller about to register its own parser.
    static ConfigParserRegistry registry = []
    {
        ConfigParserRegistry builtins;
        for (const auto& entry : getBuiltinArchitectures())
            builtins.emplace(entry.name, entry.parser);
        return builtins;
    }();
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
        throw std::runtime_error("No config parser registered for architecture: " + limits::echo(architecture));
    return it->second(config, sampleRate);
}

void ensureBuiltinConfigParsers()
{
    // Name to make sure of, and the table entry whose parser it gets: "Container" is the
    // container parser registered at start-up as "SlimmableContainer".
    static constexpr std::pair<std::string_view, std::string_view> kEnsured[] = {
        {"Linear", "Linear"},
        {"LSTM", "LSTM"},
        {"ConvNet", "ConvNet"},
        {"WaveNet", "WaveNet"},
        {"Container", "SlimmableContainer"},
    };
    auto& registry = getConfigParserRegistry();
    for (const auto& [name, builtin] : kEnsured)
    {
        // A name already present keeps its parser, and a table name that is not found (nullptr) is
        // skipped, so neither case throws.
        const auto parser = findBuiltinParser(builtin);
        if (parser != nullptr && registry.count(std::string(name)) == 0)
            registry.emplace(std::string(name), parser);
    }
}

} // namespace nam
