/*
 * Makes the signal both a flag for raised() and something to wait on: a manual-reset Windows event
 * that starts unsignalled, or a non-blocking eventfd. Either may fail to be made, so every use
 * checks it first.
 */
#include "editor/background/StopSignal.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
StopSignal::StopSignal() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal()
{
    if (event != nullptr)
        CloseHandle(event);
}

void StopSignal::raise() noexcept
{
    // Set before the wake-up, so a waiter woken by it already sees raised() true.
    flag.store(true, std::memory_order_release);
    if (event != nullptr)
        SetEvent(event);
}
#else
StopSignal::StopSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal()
{
    if (fd >= 0)
        ::close(fd);
}

void StopSignal::raise() noexcept
{
    flag.store(true, std::memory_order_release);
    if (fd >= 0)
    {
        // The counter is never read: once above zero the descriptor stays readable.
        const std::uint64_t one = 1;
        // Non-blocking, so it never stalls; a failed write is ignored, as the descriptor stays
        // readable either way.
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof(one));
    }
}
#endif
