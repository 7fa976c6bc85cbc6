#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace orvel::test
{
/// Ends the test process with a message when a guarded call has not returned within its time, so a
/// reader that never returns fails its test instead of hanging the suite. One thread for many
/// calls: arming and disarming are two atomic stores each.
class ReadWatchdog
{
public:
    explicit ReadWatchdog(std::chrono::milliseconds limit) : limit(limit), thread([this] { watch(); }) {}

    ~ReadWatchdog()
    {
        stopping = true;
        thread.join();
    }

    ReadWatchdog(const ReadWatchdog&) = delete;
    ReadWatchdog& operator=(const ReadWatchdog&) = delete;

    /// Runs `call`, guarded; `what` (kept by pointer: a literal or a string that outlives the call)
    /// names it in the message. Returns the elapsed time.
    template <typename Call> std::chrono::microseconds guard(const char* what, Call&& call)
    {
        name.store(what);
        const auto start = Clock::now();
        started.store(start.time_since_epoch().count());
        call();
        started.store(0);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }

private:
    using Clock = std::chrono::steady_clock;

    void watch()
    {
        while (!stopping.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto since = started.load();
            if (since != 0 && Clock::now().time_since_epoch().count() - since >
                                  std::chrono::duration_cast<Clock::duration>(limit).count())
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
    std::atomic<bool> stopping{false};
    std::thread thread;
};
} // namespace orvel::test
