#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace orvel::test
{
/// A .nam file in the temporary directory, removed when this object is destroyed. The name is
/// unique per process and object, so tests may run in parallel.
class TempModelFile
{
public:
    /// Writes model as JSON text.
    explicit TempModelFile(const nlohmann::json& model);
    /// Writes text as it is (for files that are not valid JSON).
    explicit TempModelFile(const std::string& text);
    ~TempModelFile();

    TempModelFile(const TempModelFile&) = delete;
    TempModelFile& operator=(const TempModelFile&) = delete;

    const std::filesystem::path& path() const noexcept { return filePath; }

private:
    std::filesystem::path filePath;
};

} // namespace orvel::test
