#include "processor/model/NamRuntimeHandOff.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The hand-off never dereferences a runtime, so distinct addresses stand in for runtimes.
struct Runtimes
{
    char storage[3]{};
    NamRuntime* a() { return reinterpret_cast<NamRuntime*>(&storage[0]); }
    NamRuntime* b() { return reinterpret_cast<NamRuntime*>(&storage[1]); }
    NamRuntime* c() { return reinterpret_cast<NamRuntime*>(&storage[2]); }
};

TEST(NamRuntimeHandOff, ARuntimeStaysInUseWhileTheAudioThreadMayTouchIt)
{
    Runtimes r;
    NamRuntimeHandOff handOff;
    EXPECT_EQ(handOff.acquirePublished(), nullptr);

    handOff.publish(r.a());
    EXPECT_TRUE(handOff.isInUse(r.a())); // published
    EXPECT_EQ(handOff.acquirePublished(), r.a());
    handOff.holdOnAudioThread(r.a(), nullptr);

    handOff.publish(r.b());
    EXPECT_TRUE(handOff.isInUse(r.a())); // still running on the audio thread
    EXPECT_EQ(handOff.acquirePublished(), r.b());
    handOff.holdOnAudioThread(r.b(), r.a()); // crossfade: a fades out
    EXPECT_TRUE(handOff.isInUse(r.a()));

    handOff.publish(r.c()); // taken as candidate while the crossfade still runs
    EXPECT_EQ(handOff.acquirePublished(), r.c());
    handOff.holdOnAudioThread(r.b(), nullptr); // crossfade over
    EXPECT_FALSE(handOff.isInUse(r.a()));
    EXPECT_TRUE(handOff.isInUse(r.b()));

    handOff.publish(nullptr);            // unload
    EXPECT_TRUE(handOff.isInUse(r.c())); // the audio thread's last candidate
    EXPECT_EQ(handOff.acquirePublished(), nullptr);
    EXPECT_FALSE(handOff.isInUse(r.c()));

    handOff.resetAudioSide();
    EXPECT_FALSE(handOff.isInUse(r.b()));
}

// A stand-in runtime whose canary the publisher kills when the hand-off lets it free the runtime;
// dead ones are kept (never reused), so a touch after the "free" is seen in every build.
struct CanaryRuntime
{
    static constexpr std::uint64_t alive = 0xA11CE5AFEA11CE5AULL, dead = 0xDEADDEADDEADDEADULL;
    std::atomic<std::uint64_t> canary{alive};

    NamRuntime* asRuntime() { return reinterpret_cast<NamRuntime*>(this); }
    static CanaryRuntime* of(NamRuntime* runtime) { return reinterpret_cast<CanaryRuntime*>(runtime); }
};

// The audio side as the processor runs it (take the published runtime unless bypassed, crossfade
// from the old one for a few sub-blocks, announce both) against a publisher that publishes,
// unloads, bypasses and purges as fast as it can, for a bounded time. Every runtime the audio
// side touches must still be alive.
TEST(NamRuntimeHandOff, TheAudioSideNeverTouchesAFreedRuntime)
{
    NamRuntimeHandOff handOff;
    std::atomic<bool> bypass{false}, stop{false};
    std::atomic<long long> badTouches{0}, audioSteps{0};

    std::thread audio(
        [&]
        {
            NamRuntime* active = nullptr;
            NamRuntime* fading = nullptr;
            int fadeRemaining = 0;
            const auto touch = [&](NamRuntime* runtime)
            {
                if (runtime != nullptr &&
                    CanaryRuntime::of(runtime)->canary.load(std::memory_order_relaxed) != CanaryRuntime::alive)
                    ++badTouches;
            };
            while (!stop.load(std::memory_order_relaxed))
            {
                auto* candidate = bypass.load(std::memory_order_relaxed) ? nullptr : handOff.acquirePublished();
                if (candidate != active && fadeRemaining == 0)
                {
                    fading = active;
                    active = candidate;
                    handOff.holdOnAudioThread(active, fading);
                    fadeRemaining = 2;
                }
                touch(active);
                touch(fading);
                if (fadeRemaining > 0 && --fadeRemaining == 0)
                {
                    fading = nullptr;
                    handOff.holdOnAudioThread(active, nullptr);
                }
                audioSteps.fetch_add(1, std::memory_order_relaxed);
            }
        });

    std::vector<std::unique_ptr<CanaryRuntime>> retired, graveyard;
    std::mt19937 random(11);
    long long operations = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() - start < budget && operations < 300000)
    {
        switch (random() % 8)
        {
        case 0:
            handOff.publish(nullptr); // unload
            break;
        case 1:
            bypass.store(!bypass.load());
            break;
        default:
            retired.push_back(std::make_unique<CanaryRuntime>());
            handOff.publish(retired.back()->asRuntime());
            break;
        }
        for (auto& runtime : retired)
            if (!handOff.isInUse(runtime->asRuntime()))
            {
                runtime->canary.store(CanaryRuntime::dead, std::memory_order_relaxed);
                graveyard.push_back(std::move(runtime));
            }
        std::erase(retired, nullptr);
        ++operations;
    }
    stop.store(true);
    audio.join();

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("hand-off soak: %lld operations, %lld audio steps, %zu runtimes freed, %.2f s\n", operations,
                audioSteps.load(), graveyard.size(), seconds);
    EXPECT_EQ(badTouches.load(), 0) << "after " << operations << " operations";
    EXPECT_GT(graveyard.size(), 0u);
}
} // namespace
