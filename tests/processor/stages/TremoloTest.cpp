/*
 * Checks the tremolo's rate, gain curve and phase. rateHz turns the sync, division, tempo and
 * free-rate parameters into Hz. A DC input of 1 makes the output equal the gain, which is compared
 * sample by sample with a reference that steps its phase with nextPhase and shapes it with
 * shapeOf. Out-of-table shape indices and restartPhase are checked separately.
 */
#include "processor/stages/Tremolo.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
// The shapes in double precision from the sine of the float phase (the float recurrence and its
// sine define the phase, so the square's edges fall on the same samples).
double shapeOf(int shape, float phase)
{
    // Every shape maps into 0 .. 1. Shape 1 is a square, 1 while the sine is positive. Shape 2 is
    // a triangle through asin, so phase pi/2 gives 1 and 3 pi/2 gives 0. Anything else is the
    // raised sine.
    const double s = std::sin(phase);
    if (shape == 1)
        return s > 0.0 ? 1.0 : 0.0;
    if (shape == 2)
        return 0.5 + 0.5 * std::asin(s) / juce::MathConstants<double>::halfPi;
    return 0.5 + 0.5 * s;
}

TEST(Tremolo, SyncedRatesFollowTheDivisionsAt120Bpm)
{
    struct Case
    {
        int division;
        float expectedHz;
    };
    // 1/4, 1/8, 1/8D (1.5 cycles per beat, not 4/3), 1/8T, 1/16 at two beats per second.
    const Case cases[]{{0, 2.0f}, {1, 4.0f}, {2, 3.0f}, {3, 6.0f}, {4, 8.0f}};

    StageBench bench;
    bench.tempoBpm = 120.0;
    bench.set("tremoloSync", 1.0f);
    for (const auto& c : cases)
    {
        bench.set("tremoloDivision", (float) c.division);
        EXPECT_FLOAT_EQ(Tremolo::rateHz(bench.context(128)), c.expectedHz) << "division " << c.division;
    }

    bench.set("tremoloSync", 0.0f).set("tremoloRate", 7.5f);
    EXPECT_FLOAT_EQ(Tremolo::rateHz(bench.context(128)), 7.5f);
}

// DC through the tremolo shows its gain curve: 1 - (1 - lfo) x depth over whole periods, for
// every shape, free and synced.
TEST(Tremolo, GainFollowsEachShapeOverWholePeriods)
{
    struct Case
    {
        int shape;
        float depth;
        bool sync;
        float rateOrDivision;
        double periodSamples; // at 48 kHz and 120 BPM
    };
    // periodSamples is 48000 / rate. A free 4 Hz gives 12000, and synced division 2 is 3 Hz at 120
    // BPM, which gives 16000. Each case runs two periods.
    const Case cases[]{
        {0, 1.0f, false, 4.0f, 12000.0}, {1, 0.6f, false, 12.0f, 4000.0}, {2, 0.8f, false, 0.5f, 96000.0},
        {0, 0.5f, true, 2.0f, 16000.0},  {1, 1.0f, true, 3.0f, 8000.0},   {2, 1.0f, true, 4.0f, 6000.0},
    };

    for (const auto& c : cases)
    {
        StageBench bench;
        bench.set("tremoloEnable", 1.0f)
            .set("tremoloShape", (float) c.shape)
            .set("tremoloDepth", c.depth)
            .set("tremoloSync", c.sync ? 1.0f : 0.0f);
        bench.set(c.sync ? "tremoloDivision" : "tremoloRate", c.rateOrDivision);
        Tremolo tremolo;
        tremolo.prepare(bench.spec());

        const auto length = (int) (c.periodSamples * 2);
        const auto output = bench.run(tremolo, signalOf(length, [](int, int) { return 1.0f; }));

        const float rate = Tremolo::rateHz(bench.context(128));
        EXPECT_NEAR(48000.0 / rate, c.periodSamples, 1e-6 * c.periodSamples) << "shape " << c.shape;
        float phase = 0.0f;
        double lowest = 2.0, highest = -1.0;
        for (size_t i = 0; i < (size_t) length; ++i)
        {
            // The phase steps before the sample is shaped, so sample 0 uses the phase one step
            // past zero, not zero itself.
            phase = nextPhase(phase, rate, 48000.0f);
            const double expected = 1.0 - (1.0 - shapeOf(c.shape, phase)) * c.depth;
            ASSERT_NEAR(output[0][i], expected, 1e-5) << "shape " << c.shape << " sample " << i;
            ASSERT_EQ(output[1][i], output[0][i]);
            lowest = std::min(lowest, (double) output[0][i]);
            highest = std::max(highest, (double) output[0][i]);
        }
        // Over two whole periods the gain reaches 1 - depth at the bottom and 1 at the top for
        // each shape.
        EXPECT_NEAR(lowest, 1.0 - c.depth, 1e-4) << "shape " << c.shape;
        EXPECT_NEAR(highest, 1.0, 1e-4) << "shape " << c.shape;
    }
}

TEST(Tremolo, ShapeIndicesOutsideTheTableActAsSine)
{
    for (float phase : {0.0f, 0.7f, 2.0f, 4.4f, 6.0f})
    {
        EXPECT_EQ(Tremolo::lfoValue(3, phase), Tremolo::lfoValue(0, phase));
        EXPECT_EQ(Tremolo::lfoValue(-1, phase), Tremolo::lfoValue(0, phase));
    }
}

TEST(Tremolo, RestartingThePhaseStartsTheCurveAgain)
{
    StageBench bench;
    bench.set("tremoloEnable", 1.0f).set("tremoloDepth", 1.0f).set("tremoloRate", 3.3f);
    Tremolo tremolo;
    tremolo.prepare(bench.spec());
    const auto dc = signalOf(5000, [](int, int) { return 1.0f; });
    // At 3.3 Hz a period is about 14545 samples, so after two 5000-sample runs the phase is
    // mid-cycle. Only restartPhase can then make the third run match the first.
    const auto first = bench.run(tremolo, dc);
    bench.run(tremolo, dc);
    tremolo.restartPhase();
    EXPECT_EQ(bench.run(tremolo, dc), first);
}
} // namespace
