/*
 * Checks a linear ramp: its length is rate × seconds floored; it moves in equal steps and lands
 * exactly on the target; it restarts from the current value only when the target changes. A zero
 * length or a new length makes it jump to the target, and skip() matches stepping.
 */
#include "runtime/LinearSmoothedValue.h"

#include <gtest/gtest.h>

namespace
{
// Exact value of a linear ramp after k of n steps, in double.
double rampAt(double from, double to, int k, int n)
{
    // Past the end this returns the target exactly, so comparisons there need no tolerance.
    return k >= n ? to : from + (to - from) * k / n;
}
} // namespace

TEST(LinearSmoothedValue, RampLengthIsTheFlooredProductOfRateAndTime)
{
    struct Row
    {
        double rate, seconds;
        int steps;
    };
    // The last row gives 1000 × 0.0005 = 0.5 steps, which floors to 0: no ramp at all.
    for (const Row& row : {Row{44100.0, 0.02, 882}, Row{48000.0, 0.1, 4800}, Row{44100.0, 0.1, 4410},
                           Row{32000.0, 0.02, 640}, Row{192000.0, 0.1, 19200}, Row{1000.0, 0.0005, 0}})
    {
        nam::LinearSmoothedValue v(1.0f);
        v.reset(row.rate, row.seconds);
        EXPECT_EQ(v.getRampLength(), row.steps) << row.rate << " " << row.seconds;
    }
}

TEST(LinearSmoothedValue, MovesInEqualStepsAndLandsExactlyOnTheTarget)
{
    nam::LinearSmoothedValue v(1.0f);
    v.reset(44100.0, 0.02);
    v.setTargetValue(0.0f);
    EXPECT_TRUE(v.isSmoothing());
    EXPECT_EQ(v.getCurrentValue(), 1.0f); // nothing moves before the first step

    for (int k = 1; k < 882; ++k)
    {
        const float x = v.getNextValue();
        ASSERT_NEAR(x, rampAt(1.0, 0.0, k, 882), 1e-5) << k;
        ASSERT_TRUE(v.isSmoothing()) << k;
    }
    EXPECT_EQ(v.getNextValue(), 0.0f);
    EXPECT_FALSE(v.isSmoothing());
    EXPECT_EQ(v.getNextValue(), 0.0f);
    EXPECT_EQ(v.getCurrentValue(), 0.0f);
}

TEST(LinearSmoothedValue, SameTargetKeepsTheRampNewTargetRestartsItFromTheCurrentValue)
{
    nam::LinearSmoothedValue v(0.0f);
    // This overload takes a step count directly instead of a rate and a duration.
    v.reset(100);
    v.setTargetValue(1.0f);
    for (int k = 0; k < 50; ++k)
        v.getNextValue();
    // The 49 steps below plus one more make 100 in all, so the ramp finishes where the first
    // target would have ended it.
    v.setTargetValue(1.0f); // no restart: 50 more steps finish the ramp
    for (int k = 0; k < 49; ++k)
        v.getNextValue();
    EXPECT_TRUE(v.isSmoothing());
    EXPECT_EQ(v.getNextValue(), 1.0f);

    v.setCurrentAndTargetValue(0.0f);
    v.setTargetValue(1.0f);
    for (int k = 0; k < 40; ++k)
        v.getNextValue();
    const float from = v.getCurrentValue();
    v.setTargetValue(-1.0f); // a full 100-step ramp from where it stands
    for (int k = 1; k < 100; ++k)
        ASSERT_NEAR(v.getNextValue(), rampAt(from, -1.0, k, 100), 1e-5) << k;
    EXPECT_EQ(v.getNextValue(), -1.0f);
}

TEST(LinearSmoothedValue, ZeroLengthJumpsAndResetStopsAtTheTarget)
{
    nam::LinearSmoothedValue v(1.0f);
    v.reset(0);
    v.setTargetValue(3.0f);
    EXPECT_FALSE(v.isSmoothing());
    EXPECT_EQ(v.getCurrentValue(), 3.0f);

    v.reset(10);
    v.setTargetValue(5.0f);
    v.getNextValue();
    // The ramp had moved only one step of ten, yet the current value lands on 5.
    v.reset(20); // a new length ends the running ramp at its target
    EXPECT_FALSE(v.isSmoothing());
    EXPECT_EQ(v.getCurrentValue(), 5.0f);
}

TEST(LinearSmoothedValue, SkipMatchesSteppingAndEndsOnTheTarget)
{
    nam::LinearSmoothedValue a(0.0f), b(0.0f);
    a.reset(1000);
    b.reset(1000);
    a.setTargetValue(2.0f);
    b.setTargetValue(2.0f);
    for (int k = 0; k < 300; ++k)
        a.getNextValue();
    // skip() returns the value reached after the skipped steps.
    EXPECT_NEAR(b.skip(300), a.getCurrentValue(), 1e-5);
    EXPECT_TRUE(b.isSmoothing());
    EXPECT_EQ(b.skip(700), 2.0f);
    EXPECT_FALSE(b.isSmoothing());
}
