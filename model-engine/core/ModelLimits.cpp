#include "core/ModelLimits.h"

#include <stdexcept>

namespace nam::limits
{
std::int64_t checkedMul(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        throw std::overflow_error("Model size overflows: " + std::to_string(a) + " x " + std::to_string(b));
    return result;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result))
        throw std::overflow_error("Model size overflows: " + std::to_string(a) + " + " + std::to_string(b));
    return result;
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
