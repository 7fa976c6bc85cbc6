/*
 * Reads integers, floats and required keys from model-file JSON. Wrong types are left to the JSON
 * library's errors, but values it would convert lossily are refused. toInteger branches on the
 * stored number kind (float, unsigned, signed) so each is checked before narrowing to int64, then
 * applies the caller's range; toInt is toInteger with int's limits.
 */
#include "core/JsonValues.h"

#include "core/ModelLimits.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace nam::json_values
{
const nlohmann::json& require(const nlohmann::json& object, const char* key, std::string_view owner)
{
    if (object.is_object() && !object.contains(key))
        throw std::runtime_error(std::string(owner) + " is missing \"" + key + "\".");
    return object[key]; // a non-object raises the library's type error here
}

std::int64_t toInteger(const nlohmann::json& value, std::string_view name, std::int64_t lo, std::int64_t hi)
{
    std::int64_t result = 0;
    if (value.is_number_float())
    {
        // A plain cast of a huge or non-integral double to an integer is undefined or lossy.
        const double d = value.get<double>();
        // NaN fails this comparison and infinities fail the bound below, so neither reaches the
        // cast; e.g. 3.0 passes and 3.5 throws.
        if (!(std::trunc(d) == d))
            throw std::runtime_error(std::string(name) + " must be a whole number, not " + value.dump() + ".");
        // 9e18 lies inside int64's range (about 9.22e18), so the cast below is defined.
        if (d < -9.0e18 || d > 9.0e18)
            throw std::runtime_error(std::string(name) + " is out of range: " + value.dump() + ".");
        result = (std::int64_t) d;
    }
    else if (value.is_number_unsigned())
    {
        const auto u = value.get<std::uint64_t>();
        // Unsigned values above the int64 maximum would wrap to negatives in the cast.
        if (u > (std::uint64_t) std::numeric_limits<std::int64_t>::max())
            throw std::runtime_error(std::string(name) + " is out of range: " + value.dump() + ".");
        result = (std::int64_t) u;
    }
    else
    {
        result = value.get<nlohmann::json::number_integer_t>(); // non-numbers: the library's type error
    }
    limits::checkRange(name, result, lo, hi);
    return result;
}

int toInt(const nlohmann::json& value, std::string_view name)
{
    return (int) toInteger(value, name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

float toFloat(const nlohmann::json& value, std::string_view name)
{
    const double d = value.get<double>(); // non-numbers, booleans included: the library's type error
    if (std::fabs(d) > (double) std::numeric_limits<float>::max())
        throw std::runtime_error(std::string(name) + " " + value.dump() + " is outside the range of float.");
    return (float) d;
}

} // namespace nam::json_values
