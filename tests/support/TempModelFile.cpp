#include "TempModelFile.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orvel::test
{
namespace
{
std::filesystem::path uniquePath()
{
    static std::atomic<int> counter{0};
    const auto name = "orvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".nam";
    return std::filesystem::temp_directory_path() / name;
}
} // namespace

TempModelFile::TempModelFile(const nlohmann::json& model) : TempModelFile(model.dump()) {}

TempModelFile::TempModelFile(const std::string& text) : filePath(uniquePath())
{
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + filePath.string());
}

TempModelFile::~TempModelFile()
{
    std::error_code ignored;
    std::filesystem::remove(filePath, ignored);
}

} // namespace orvel::test
