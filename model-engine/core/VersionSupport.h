#pragma once

#include <string>

namespace nam
{
/// Earliest model-file version that loads.
extern const std::string kEarliestSupportedVersion; // "0.5.0"
/// Latest version loaded without a warning; later 0.7 patch versions load with one.
extern const std::string kLatestFullySupportedVersion; // "0.7.0"

/// Tells how well a model-file version is supported.
class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    /// 0 unsupported, 1 partially supported, 2 fully supported.
    virtual int getSupportLevel(const std::string& version) const = 0;
};

/// major, minor and patch of a version text.
struct ModelVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

/// Splits at the first two full stops and converts each part with std::stoi.
/// Throws std::invalid_argument "Invalid version string: " + version when a part holds no
/// number, std::out_of_range "Version string out of range: " + version when one does not fit
/// an int, std::invalid_argument "Negative version component: " + version.
ModelVersion parseModelVersion(const std::string& version);

/// Returns for a supported version (writing a warning line to standard error when it is only
/// partially supported); throws std::runtime_error
/// "Model config is an unsupported version " + version + "." otherwise.
void checkModelVersion(const std::string& version);

} // namespace nam
