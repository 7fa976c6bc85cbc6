#include "core/ModelLimits.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace nam::limits
{
std::int64_t maxValuesOutsideWeights(std::int64_t textBytes)
{
    return std::clamp(textBytes / 16, std::int64_t{4096}, kMaxValuesOutsideWeights);
}

std::int64_t maxWeightCopies(std::int64_t textBytes)
{
    return std::clamp(std::min(textBytes, kMaxWeightCopies) * 2, std::int64_t{1} << 16, kMaxWeightCopies);
}

std::int64_t checkedMul(std::int64_t a, std::int64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const bool overflows =
        a > 0 ? (b > 0 ? a > max / b : b < min / a) : (b > 0 ? a < min / b : (a != 0 && b < max / a));
    if (overflows)
        throw std::overflow_error("Model size overflows: " + std::to_string(a) + " x " + std::to_string(b));
    return a * b;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if ((b > 0 && a > max - b) || (b < 0 && a < min - b))
        throw std::overflow_error("Model size overflows: " + std::to_string(a) + " + " + std::to_string(b));
    return a + b;
}

void checkRange(std::string_view what, std::int64_t value, std::int64_t lo, std::int64_t hi)
{
    if (value < lo || value > hi)
        throw std::runtime_error(std::string(what) + " is " + std::to_string(value) + "; it must be from " +
                                 std::to_string(lo) + " to " + std::to_string(hi) + ".");
}

std::string echo(std::string_view text)
{
    if (text.size() <= kMaxEchoedTextLength)
        return std::string(text);
    return std::string(text.substr(0, kMaxEchoedTextLength)) + "...";
}

} // namespace nam::limits
