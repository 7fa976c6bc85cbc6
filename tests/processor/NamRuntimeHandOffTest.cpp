#include "processor/model/NamRuntimeHandOff.h"

#include <gtest/gtest.h>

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
} // namespace
