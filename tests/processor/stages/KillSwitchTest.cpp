// The kill switch: at 120 BPM each division's cycle passes its first half and drops to
// 1 - depth for the second; it rests when disabled or when the host is stopped.
#include "processor/stages/KillSwitch.h"

#include "StageRunner.h"

using namespace orvel::test;

namespace
{
struct Gating
{
    int rateIndex;
    float depth;
    // Samples per cycle at 120 BPM and 48 kHz.
    int cycle;
};

TEST(KillSwitch, GatesInTimeWithTheTempo)
{
    for (const auto& g :
         {Gating{0, 1.0f, 24000}, Gating{2, 1.0f, 6000}, Gating{3, 0.5f, 3000}, Gating{1, 0.25f, 12000}})
    {
        StageRunner harness;
        harness.set("killEnable", 1.0f);
        harness.set("killRate", (float) g.rateIndex);
        harness.set("killDepth", g.depth);
        KillSwitch stage;
        stage.prepare(harness.spec());
        const auto output = harness.run(stage, makeSignal(48000, [](int, int) { return 1.0f; }));

        for (int i = 0; i < 48000; ++i)
        {
            // The phase after sample i is (i + 1) / cycle of a turn; a few samples either side of
            // each edge are left out for the float phase's drift.
            const auto position = (i + 1) % g.cycle;
            const auto half = g.cycle / 2;
            if (std::abs(position - half) <= 3 || position <= 3 || position >= g.cycle - 3)
                continue;
            const auto expected = position < half ? 1.0f : 1.0f - g.depth;
            ASSERT_FLOAT_EQ(output[0][(size_t) i], expected) << "rate " << g.rateIndex << " sample " << i;
            ASSERT_FLOAT_EQ(output[1][(size_t) i], expected) << "rate " << g.rateIndex << " sample " << i;
        }
    }
}

TEST(KillSwitch, RestsWhenDisabledOrTheHostIsStopped)
{
    for (const bool enabled : {false, true})
    {
        StageRunner harness;
        harness.set("killEnable", enabled ? 1.0f : 0.0f);
        harness.hostPlaying = !enabled;
        KillSwitch stage;
        stage.prepare(harness.spec());
        const auto input = makeSignal(20000, [](int, int i) { return 0.001f * (float) (i % 100); });
        EXPECT_EQ(harness.run(stage, input), input);
    }
}

TEST(KillSwitch, TransportStartRestartsTheCycle)
{
    StageRunner harness;
    harness.set("killEnable", 1.0f);
    KillSwitch stage;
    stage.prepare(harness.spec());
    // 1/16 at 120 BPM: 6000-sample cycles; stop three quarters into the first one (muted).
    const auto ones = makeSignal(4500, [](int, int) { return 1.0f; });
    EXPECT_EQ(harness.run(stage, ones)[0].back(), 0.0f);
    stage.restartPhase();
    const auto output = harness.run(stage, makeSignal(128, [](int, int) { return 1.0f; }));
    EXPECT_EQ(output[0][0], 1.0f);
}
} // namespace
