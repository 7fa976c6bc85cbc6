#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#elif !defined(ORVEL_SANITIZED)
#include <malloc.h> // malloc_usable_size
#endif

namespace
{
// Plain-old-data thread locals: initialising them must not itself allocate.
thread_local bool counting = false;
thread_local long long allocationCount = 0;
thread_local long long freeCount = 0;
thread_local std::size_t largestSize = 0;
thread_local long long heldBytes = 0;
thread_local long long peakHeldBytes = 0;

inline void noteAllocation(std::size_t size) noexcept
{
    if (counting)
    {
        ++allocationCount;
        if (size > largestSize)
            largestSize = size;
    }
}

// The heap block's own size, on allocation (positive) and release (negative); only while
// counting.
inline void noteHeld(long long bytes) noexcept
{
    heldBytes += bytes;
    if (heldBytes > peakHeldBytes)
        peakHeldBytes = heldBytes;
}

inline void noteFree() noexcept
{
    if (counting)
        ++freeCount;
}
} // namespace

namespace orvel::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : wasActive(counting), savedAllocations(allocationCount), savedFrees(freeCount), savedLargest(largestSize),
      savedLive(heldBytes), savedPeak(peakHeldBytes)
{
    allocationCount = 0;
    freeCount = 0;
    largestSize = 0;
    heldBytes = 0;
    peakHeldBytes = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasActive;
    allocationCount += savedAllocations;
    freeCount += savedFrees;
    if (savedLargest > largestSize)
        largestSize = savedLargest;
    // What the inner count held adds to the outer one's, from where the outer one stood.
    const long long innerPeak = savedLive + peakHeldBytes;
    heldBytes += savedLive;
    peakHeldBytes = innerPeak > savedPeak ? innerPeak : savedPeak;
}

long long ScopedAllocationCounter::allocations() const noexcept { return allocationCount; }
long long ScopedAllocationCounter::frees() const noexcept { return freeCount; }
std::size_t ScopedAllocationCounter::largestAllocation() const noexcept { return largestSize; }
long long ScopedAllocationCounter::peakBytes() const noexcept { return peakHeldBytes; }

#if defined(ORVEL_SANITIZED) || defined(_WIN32)
bool countsMallocLevel() noexcept { return false; }
#else
bool countsMallocLevel() noexcept { return true; }
#endif
} // namespace orvel::test

#if !defined(ORVEL_SANITIZED) && !defined(_WIN32)
namespace
{
// Every heap call of the process passes here: the block's size is asked for only while
// counting.
void* held(void* p) noexcept
{
    if (counting && p != nullptr)
        noteHeld((long long) malloc_usable_size(p));
    return p;
}

void released(void* p) noexcept
{
    if (counting && p != nullptr)
        noteHeld(-(long long) malloc_usable_size(p));
}
} // namespace

// glibc's own entry points: interposing the public names counts every heap call of the
// process, including those that libstdc++'s operator new and Eigen make.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    noteAllocation(size);
    return held(__libc_malloc(size));
}

void* calloc(size_t count, size_t size)
{
    noteAllocation(count * size);
    return held(__libc_calloc(count, size));
}

void* realloc(void* p, size_t size)
{
    noteAllocation(size);
    if (p != nullptr)
        noteFree();
    released(p);
    void* result = __libc_realloc(p, size);
    if (result == nullptr && size != 0)
        return held(p); // p is still allocated
    return held(result);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation(size);
    return held(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation(size);
    return held(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation(size);
    void* p = held(__libc_memalign(alignment, size));
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free(void* p)
{
    if (p != nullptr)
        noteFree();
    released(p);
    __libc_free(p);
}
}
#else
// Under a sanitizer malloc belongs to its runtime, and on Windows the C runtime's malloc lives in
// its own DLL where nothing can interpose it: count at the operator new/delete level instead.
// Windows has no aligned_alloc, and what _aligned_malloc returns must go back to _aligned_free,
// so there every form allocates through it.
namespace
{
void* allocate(std::size_t size, std::size_t alignment) noexcept
{
    noteAllocation(size);
    size = size == 0 ? 1 : size;
#if defined(_WIN32)
    return _aligned_malloc(size, alignment);
#else
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

void release(void* p) noexcept
{
    if (p != nullptr)
        noteFree();
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void* operator new(std::size_t size, std::align_val_t al)
{
    if (void* p = allocate(size, (std::size_t) al))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return operator new(size, al); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return allocate(size, (std::size_t) al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t& t) noexcept
{
    return operator new(size, al, t);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
#endif
