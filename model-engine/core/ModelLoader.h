#pragma once

#include "core/DSP.h"
#include "core/ModelData.h"

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace nam
{
// Every failure is an exception whose text names the problem; the json library's own errors
// pass through unchanged. Files larger than limits::kMaxModelFileBytes or nesting JSON deeper
// than limits::kMaxJsonDepth are refused before parsing; files with more values outside their
// weights than limits::maxValuesOutsideWeights, or more weights in nested models than
// limits::maxWeightCopies allows (both for the text's size), are refused while parsing (see ModelDocumentBuilder); models
// nested deeper than limits::kMaxModelNestingDepth are refused.
//
// warmUpOnReset, when given, is the warm-up default of every model constructed during the call
// (nested ones included); the top-level model is then set back to the default that was in
// force before the call. Every caller in the system passes none.

/// Loads one .nam file into data (which keeps its weights) and builds its model.
/// Throws std::runtime_error "Config file doesn't exist!\n" for a missing path.
std::unique_ptr<DSP> createModelFromFile(const std::filesystem::path& path, ModelData& data,
                                         std::optional<bool> warmUpOnReset = std::nullopt);

/// Reads the whole text of a .nam file into data, with the checks createModelFromFile makes on
/// it (size, JSON depth, version, keys); createModel then builds it.
void readModelDataFromText(const std::string& text, ModelData& data);

/// Builds a model from an object of the same shape as a file (used for nested models).
std::unique_ptr<DSP> createModelFromJson(const nlohmann::json& model, std::optional<bool> warmUpOnReset = std::nullopt);

/// Checks the version and fills data from a parsed document.
void readModelData(const nlohmann::json& model, ModelData& data);

/// Builds the model data describes; its weights are moved into the model.
std::unique_ptr<DSP> createModel(ModelData data);

} // namespace nam
