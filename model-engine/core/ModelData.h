#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nam
{
/// The contents of one model file.
struct ModelData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata; // null when the file has none
    std::vector<float> weights;
    double sampleRate = -1.0; // -1 when the file gives none
};

} // namespace nam
