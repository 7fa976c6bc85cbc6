#pragma once

#include <cstddef>

namespace orvel::test
{
/// Counts heap allocations and frees made by the calling thread while it is alive.
///
/// Unsanitized Linux builds count at the malloc level (malloc, calloc, realloc, aligned forms,
/// free), which every operator new/delete reaches. Sanitized builds leave malloc to the sanitizer,
/// and Windows builds to the C runtime's DLL: they count operator new/delete only.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

    long long allocations() const noexcept;
    long long frees() const noexcept;
    /// Size in bytes of the largest single allocation counted.
    std::size_t largestAllocation() const noexcept;
    /// Heap bytes the thread held at most beyond what it held when the counter started (blocks
    /// allocated before and freed meanwhile count as given back). Counted where
    /// countsMallocLevel() is true (the heap's own block sizes), else 0.
    long long peakBytes() const noexcept;

private:
    bool wasActive;
    long long savedAllocations, savedFrees;
    std::size_t savedLargest;
    long long savedLive, savedPeak;
};

/// True when this build counts at the malloc level (false under sanitizers and on Windows).
bool countsMallocLevel() noexcept;

} // namespace orvel::test
