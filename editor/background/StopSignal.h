#pragma once

#include <atomic>

/// A one-way signal that ends a wait on a helper process at once: raised from any thread, and
/// waited on by the thread that runs the helper together with the helper's own output or exit
/// (a descriptor to poll on POSIX, an event handle on Windows). Once raised it stays raised.
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    /// Any thread, any number of times.
    void raise() noexcept;
    bool raised() const noexcept { return flag.load(std::memory_order_acquire); }

#if defined(_WIN32)
    /// An event handle (HANDLE) signalled once raised; null when none could be made, in which
    /// case only raised() tells.
    void* handle() const noexcept
    {
        return event;
    }
#else
    /// A descriptor that polls readable once raised; -1 when none could be made, in which case
    /// only raised() tells.
    int descriptor() const noexcept
    {
        return fd;
    }
#endif

private:
    std::atomic<bool> flag{false};
#if defined(_WIN32)
    void* event = nullptr;
#else
    int fd = -1;
#endif
};
