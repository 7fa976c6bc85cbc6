/*
 * Checks a model's sizes and turns them into messages. checkModelCost compares each figure of a
 * ModelCost with its bound from ModelLimits.h and throws std::runtime_error naming the first one
 * over, written in binary units or in millions and billions. checkedMul and checkedAdd throw
 * std::overflow_error instead of wrapping, checkRange refuses values outside an inclusive range,
 * and echo shortens file text for messages.
 */
#include "core/ModelLimits.h"

#include "core/ModelCost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace nam::limits
{
namespace
{
// One decimal, dropped when it is 0: "2.1", "512".
std::string oneDecimal(double value)
{
    // The formatters pass only values below a million after scaling, which fit 64 bytes; a
    // trailing ".0" is then cut, so 2.0 gives "2".
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f", value);
    std::string result = text;
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
        result.resize(result.size() - 2);
    return result;
}

std::string formatBytes(double bytes)
{
    constexpr double KiB = 1024.0, MiB = KiB * 1024.0, GiB = MiB * 1024.0, TiB = GiB * 1024.0;
    // Written as "not below" so NaN and infinity take this branch too. 2254857830 bytes gives "2.1
    // GiB", and the limit 536870912 gives "512 MiB".
    if (!(bytes < 1e6 * TiB)) // also NaN
        return "more than a million TiB";
    if (bytes >= TiB)
        return oneDecimal(bytes / TiB) + " TiB";
    if (bytes >= GiB)
        return oneDecimal(bytes / GiB) + " GiB";
    if (bytes >= MiB)
        return oneDecimal(bytes / MiB) + " MiB";
    if (bytes >= KiB)
        return oneDecimal(bytes / KiB) + " KiB";
    return oneDecimal(bytes) + " bytes";
}

std::string formatCount(double count)
{
    if (!(count < 1e15))
        return "more than a million billion";
    if (count >= 1e9)
        return oneDecimal(count / 1e9) + " billion";
    if (count >= 1e6)
        return oneDecimal(count / 1e6) + " million";
    // Below a million the count is rounded first, so 524288.0 prints as "524288".
    return oneDecimal(std::round(count));
}
} // namespace

void checkModelCost(const ModelCost& cost)
{
    // "Above the limit" written so that a NaN figure (which no sizes produce) is refused as well.
    if (!cost.complete)
    {
        // Building stops at a part it refuses, before any of the model is prepared or run.
        if (!(cost.builtBytes <= kMaxModelMemoryBytes))
            throw std::runtime_error("Model needs " + formatBytes(cost.builtBytes) +
                                     " of memory to be built; the limit is " + formatBytes(kMaxModelMemoryBytes) + ".");
        // An incomplete estimate is checked on builtBytes alone.
        return;
    }
    // The figures are checked in this order, and only the first one over its limit is reported.
    if (!(cost.memoryBytes <= kMaxModelMemoryBytes))
        throw std::runtime_error("Model needs " + formatBytes(cost.memoryBytes) +
                                 " of memory once prepared; the limit is " + formatBytes(kMaxModelMemoryBytes) + ".");
    if (!(cost.workPerSecond <= kMaxWorkPerSecond))
        throw std::runtime_error("Model needs " + formatCount(cost.workPerSecond) +
                                 " multiply-adds per second of audio at " + formatCount(cost.workRate) +
                                 " Hz; the limit is " + formatCount(kMaxWorkPerSecond) + ".");
    if (!(cost.warmUpSamples <= kMaxWarmUpSamples))
        throw std::runtime_error("Model needs " + formatCount(cost.warmUpSamples) +
                                 " samples of warm-up; the limit is " + formatCount(kMaxWarmUpSamples) + ".");
    if (!(cost.warmUpWork <= kMaxWarmUpWork))
        throw std::runtime_error("Model's warm-up needs " + formatCount(cost.warmUpWork) +
                                 " multiply-adds; the limit is " + formatCount(kMaxWarmUpWork) + ".");
}

std::int64_t maxValuesOutsideWeights(std::int64_t textBytes)
{
    // 1 MiB of text gives 1048576 / 16 = 65536, the upper bound; 10000 bytes give 625, which is
    // raised to 4096.
    return std::clamp(textBytes / 16, std::int64_t{4096}, kMaxValuesOutsideWeights);
}

std::int64_t maxWeightCopies(std::int64_t textBytes)
{
    // Taking the min before doubling keeps the product from overflowing; 20000 bytes give 40000,
    // which is raised to 65536.
    return std::clamp(std::min(textBytes, kMaxWeightCopies) * 2, std::int64_t{1} << 16, kMaxWeightCopies);
}

std::int64_t checkedMul(std::int64_t a, std::int64_t b)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Each sign case compares with a quotient that cannot itself overflow. For a = 2^62 and b = 2,
    // max / 2 is 2^62 - 1, so the product is refused.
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
    // max - b and min - b are each formed only for the sign of b that keeps them in range.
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
    // Cut before a character, not inside one: the text may be UTF-8, and the message is shown.
    auto cut = kMaxEchoedTextLength;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back past them lands on a
    // character's start. A three-byte character starting at byte 127 moves the cut to 127.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "...";
}

} // namespace nam::limits
