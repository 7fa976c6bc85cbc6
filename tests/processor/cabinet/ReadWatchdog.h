#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <time.h>
#endif

namespace orvel::test
{
/// Ends the test process with a message when a guarded call has not returned within its time, so a
/// reader that never returns fails its test instead of hanging the suite. One thread for many
/// calls: arming reads the thread's clock, disarming is one atomic store.
///
/// On Linux the time is the guarded thread's own processor time: a reader that loops uses it up
/// whatever else runs, while one that merely waits for a core on a loaded machine does not, so
/// the verdict does not depend on the machine's load. A call still out after wallFactor times the
/// limit on the clock (a reader blocked for good) is called hung too. Elsewhere the clock decides,
/// at clockFactor times the limit, since the reader shares the clock with whatever else runs.
class ReadWatchdog
{
public:
    static constexpr int wallFactor = 20;
    static constexpr int clockFactor = 4;

    explicit ReadWatchdog(std::chrono::milliseconds limit) : limit(limit), thread([this] { watch(); }) {}

    ~ReadWatchdog()
    {
        stopping = true;
        thread.join();
    }

    ReadWatchdog(const ReadWatchdog&) = delete;
    ReadWatchdog& operator=(const ReadWatchdog&) = delete;

    /// Runs `call`, guarded; `what` (kept by pointer: a literal or a string that outlives the call)
    /// names it in the message. Returns the elapsed time on the clock.
    template <typename Call> std::chrono::microseconds guard(const char* what, Call&& call)
    {
        name.store(what);
#if defined(__linux__)
        clockid_t clock{};
        const bool haveClock = pthread_getcpuclockid(pthread_self(), &clock) == 0;
        cpuClock.store(clock);
        startedCpu.store(haveClock ? nanosecondsOn(clock) : -1);
#endif
        const auto start = Clock::now();
        started.store(start.time_since_epoch().count());
        call();
        started.store(0);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }

private:
    using Clock = std::chrono::steady_clock;

#if defined(__linux__)
    static long long nanosecondsOn(clockid_t clock)
    {
        timespec now{};
        if (clock_gettime(clock, &now) != 0)
            return -1;
        return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
    }
#endif

    // True when the call armed at `since` (on the clock) is past its time.
    bool late(Clock::rep since) const
    {
        const auto limitTicks = std::chrono::duration_cast<Clock::duration>(limit).count();
        const auto onClock = Clock::now().time_since_epoch().count() - since;
#if defined(__linux__)
        const auto cpuStart = startedCpu.load();
        const auto cpuNow = nanosecondsOn(cpuClock.load());
        // The processor-time fields belong to the call armed at `since` only if it is still armed.
        if (started.load() != since)
            return false;
        if (cpuStart >= 0 && cpuNow >= 0)
            return cpuNow - cpuStart > std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count() ||
                   onClock > wallFactor * limitTicks;
#endif
        return onClock > clockFactor * limitTicks;
    }

    void watch()
    {
        while (!stopping.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto since = started.load();
            if (since != 0 && late(since))
            {
                std::fprintf(stderr, "\n%s did not return within %lld ms\n", name.load(), (long long) limit.count());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::milliseconds limit;
    std::atomic<const char*> name{""};
    std::atomic<Clock::rep> started{0};
#if defined(__linux__)
    std::atomic<clockid_t> cpuClock{};
    std::atomic<long long> startedCpu{-1};
#endif
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace orvel::test
