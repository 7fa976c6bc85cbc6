/*
 * Bounds-checked reading of a flat float list. next and read advance one shared position, and both
 * throw the same runtime_error once the list runs short.
 */
#include "core/WeightCursor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam
{
WeightCursor::WeightCursor(const std::vector<float>& weights) noexcept
    : WeightCursor(weights.data(), weights.data() + weights.size())
{
}

WeightCursor::WeightCursor(const float* first, const float* last) noexcept : begin(first), end(last), position(first) {}

float WeightCursor::next()
{
    if (position == end)
        throwExhausted();
    return *position++;
}

void WeightCursor::read(float* destination, size_t count)
{
    // This check runs before the copy, so a short list leaves the position where it was; a count
    // of 0 passes and copies nothing.
    if (count > remaining())
        throwExhausted();
    std::copy(position, position + count, destination);
    position += count;
}

void WeightCursor::throwExhausted() const
{
    throw std::runtime_error("Weight mismatch: provided " + std::to_string(size()) +
                             " weights, but the model expects more.");
}

} // namespace nam
