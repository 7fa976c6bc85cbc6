#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace nam::json_values
{
// Safe readers for values of a model file. Wrong JSON types raise the json library's own
// type errors (as a plain get<>() would); what the library would convert silently or with
// undefined behaviour (a fraction or a huge number read as an int, a double beyond float's
// range, a missing key read through const operator[]) is refused with a message naming it.

/// object[key]. Throws std::runtime_error "<owner> is missing \"<key>\"." when object is an
/// object without key; for a non-object the library's type error.
const nlohmann::json& require(const nlohmann::json& object, const char* key, std::string_view owner);

/// A whole number in [lo, hi]. Non-numbers (booleans included): the library's type error.
/// A fraction, or a value outside [lo, hi]: std::runtime_error naming `name`.
std::int64_t toInteger(const nlohmann::json& value, std::string_view name, std::int64_t lo, std::int64_t hi);

/// An int; fractions and values beyond int's range are refused (see toInteger).
int toInt(const nlohmann::json& value, std::string_view name);

/// A number narrowed to float; a value beyond float's finite range is refused.
float toFloat(const nlohmann::json& value, std::string_view name);

} // namespace nam::json_values
