/*
 * Writes model text to a uniquely named .nam file in the temporary directory and removes it in the
 * destructor.
 */
#include "TempModelFile.h"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace orvel::test
{
namespace
{
std::filesystem::path uniquePath()
{
    // A random tag per process (parallel test processes) and a counter per file.
    static const auto tag = std::to_string(std::random_device{}()) + std::to_string(std::random_device{}());
    static std::atomic<int> counter{0};
    const auto name = "orvel-test-" + tag + "-" + std::to_string(counter++) + ".nam";
    return std::filesystem::temp_directory_path() / name;
}
} // namespace

TempModelFile::TempModelFile(const nlohmann::json& model) : TempModelFile(model.dump()) {}

TempModelFile::TempModelFile(const std::string& text) : filePath(uniquePath())
{
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    out << text;
    // Fails if the file could not be opened or written.
    if (!out)
        throw std::runtime_error("cannot write " + filePath.string());
}

TempModelFile::~TempModelFile()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove(filePath, ignored);
}

} // namespace orvel::test
