/*
 * Checks the stereo widener's mid/side gain on constant stereo inputs, and that it leaves audio
 * alone when disabled or given one channel.
 */
#include "processor/stages/StereoWidener.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
TEST(StereoWidener, ScalesTheSideSignalByTheWidth)
{
    struct Case
    {
        float width, left, right, expectedLeft, expectedRight;
    };
    // Each expectation is mid ± width x side, with mid = (L + R) / 2 and side = (L - R) / 2. For
    // example, 0.8 and 0.2 at width 0.5 give 0.5 ± 0.15, so 0.65 and 0.35.
    const Case cases[]{
        {0.0f, 1.0f, 0.0f, 0.5f, 0.5f},         // mono
        {1.0f, 0.3f, -0.7f, 0.3f, -0.7f},       // unchanged
        {2.0f, 1.0f, 0.0f, 1.5f, -0.5f},        // side doubled
        {0.5f, 0.8f, 0.2f, 0.65f, 0.35f},       // side halved
        {2.0f, -0.25f, -0.25f, -0.25f, -0.25f}, // no side to widen
    };

    for (const auto& c : cases)
    {
        StageBench bench;
        bench.set("widenerEnable", 1.0f).set("widenerWidth", c.width);
        StereoWidener widener;
        widener.prepare(bench.spec());
        const auto output = bench.run(widener, signalOf(300, [&](int ch, int) { return ch == 0 ? c.left : c.right; }));
        // Every sample from the first is checked, so the width must apply at once with no ramp.
        for (size_t i = 0; i < 300; ++i)
        {
            ASSERT_NEAR(output[0][i], c.expectedLeft, 1e-6f) << "width " << c.width;
            ASSERT_NEAR(output[1][i], c.expectedRight, 1e-6f) << "width " << c.width;
        }
    }
}

TEST(StereoWidener, DoesNothingWhenOffOrWithOneOutput)
{
    const auto input = noise(256);
    StageBench bench;
    bench.set("widenerWidth", 0.0f);
    StereoWidener widener;
    widener.prepare(bench.spec());
    EXPECT_EQ(bench.run(widener, input), input);

    bench.set("widenerEnable", 1.0f);
    bench.channels = 1;
    EXPECT_EQ(bench.run(widener, input), input);
}
} // namespace
