// libstdc++ 12's <regex> trips a false -Wmaybe-uninitialized when optimised with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/VersionSupport.h"

#include "core/ModelLimits.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace nam
{
// Versions below this one are refused.
const std::string kEarliestSupportedVersion = "0.5.0";
// Versions up to this one are fully supported; a 0.7.x past it is only partly supported.
const std::string kLatestFullySupportedVersion = "0.7.0";

namespace
{
// Tuples compare element by element, so this orders versions by major, then minor, then patch.
std::tuple<int, int, int> key(const ModelVersion& v)
{
    return {v.major, v.minor, v.patch};
}

class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    // Returns 0 for unsupported, 1 for partial and 2 for full support, which are the levels
    // checkModelVersion reads.
    int getSupportLevel(const std::string& version) const override
    {
        // The length bound keeps a hostile "version" from reaching the regular expression,
        // whose matcher recurses per character.
        if (version.size() > limits::kMaxVersionLength)
            return 0;
        static const std::regex pattern(R"(^\d+\.\d+\.\d+$)");
        if (!std::regex_match(version, pattern))
            return 0;

        // Only digits reach this call, but a component too large for int still throws
        // std::out_of_range.
        const auto v = parseModelVersion(version);
        const auto latest = parseModelVersion(kLatestFullySupportedVersion);
        const auto earliest = parseModelVersion(kEarliestSupportedVersion);
        // 0.4.9 and 0.8.0 give 0, 0.7.1 gives 1, and 0.6.3 gives 2.
        if (key(v) < key(earliest) || v.major > 0 || v.minor > 7)
            return 0;
        if (key(v) > key(latest))
            return 1;
        return 2;
    }
};

std::mutex& checkerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<IVersionSupportChecker>>& checkers()
{
    // Seeded with the core checker; it is read only under checkerMutex.
    static std::vector<std::shared_ptr<IVersionSupportChecker>> list{std::make_shared<CoreVersionSupportChecker>()};
    return list;
}

int toComponent(const std::string& part, const std::string& version)
{
    try
    {
        // std::stoi reads a leading number and ignores what follows; an empty part throws
        // invalid_argument.
        return std::stoi(part);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("Version string out of range: " + limits::echo(version));
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("Invalid version string: " + limits::echo(version));
    }
}
} // namespace

ModelVersion parseModelVersion(const std::string& version)
{
    const auto lineEnd = version.find('\n');
    const std::string line = version.substr(0, lineEnd);
    const auto firstDot = line.find('.');
    const std::string first = line.substr(0, firstDot);
    std::string second, rest;
    if (firstDot != std::string::npos)
    {
        const auto secondDot = line.find('.', firstDot + 1);
        second =
            line.substr(firstDot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1);
        if (secondDot != std::string::npos)
            rest = line.substr(secondDot + 1);
    }

    ModelVersion v;
    v.major = toComponent(first, version);
    v.minor = toComponent(second, version);
    v.patch = toComponent(rest, version);
    // std::stoi accepts a sign, so "-1.0.0" parses and is refused here.
    if (v.major < 0 || v.minor < 0 || v.patch < 0)
        throw std::invalid_argument("Negative version component: " + limits::echo(version));
    return v;
}

void checkModelVersion(const std::string& version)
{
    int level = 0;
    {
        // The lock is held while every checker runs, and the highest level any checker gives wins.
        std::lock_guard<std::mutex> lock(checkerMutex());
        for (const auto& checker : checkers())
            level = std::max(level, checker->getSupportLevel(version));
    }
    if (level == 0)
        throw std::runtime_error("Model config is an unsupported version " + limits::echo(version) + ".");
    // Partial support only warns on std::cerr and lets loading go on.
    if (level == 1)
        std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support."
                  << std::endl;
}

} // namespace nam
