#pragma once

#include <cstddef>
#include <vector>

namespace nam
{
/// One running position over a model's flat weight list.
///
/// Every layer takes its values through the cursor in its own fixed order, so the cursor is the
/// one place that knows where the list ends: a read past the end throws instead of reading
/// whatever lies behind the list (a damaged file with a short list would otherwise be read out
/// of bounds). The list must outlive the cursor.
class WeightCursor
{
public:
    explicit WeightCursor(const std::vector<float>& weights) noexcept;
    WeightCursor(const float* begin, const float* end) noexcept;

    /// The next value. Throws std::runtime_error
    /// "Weight mismatch: provided N weights, but the model expects more." at the end.
    float next();
    /// Copies the next count values to destination (same failure as next(); nothing is
    /// consumed when the list is too short).
    void read(float* destination, size_t count);

    size_t size() const noexcept { return (size_t) (end - begin); }
    size_t consumed() const noexcept { return (size_t) (position - begin); }
    size_t remaining() const noexcept { return (size_t) (end - position); }
    bool atEnd() const noexcept { return position == end; }

private:
    [[noreturn]] void throwExhausted() const;

    const float* begin;
    const float* end;
    const float* position;
};

} // namespace nam
