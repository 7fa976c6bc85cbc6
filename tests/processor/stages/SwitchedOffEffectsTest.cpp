// An effect that is switched off passes the audio untouched and keeps its lines, states and LFO
// phase where they were: switched on again, it carries on as if the off stretch never happened.
#include "StageTestSupport.h"
#include "processor/stages/Chorus.h"
#include "processor/stages/Flanger.h"
#include "processor/stages/ParametricEqualiser.h"
#include "processor/stages/Phaser.h"
#include "processor/stages/Tremolo.h"

using namespace orvel::test;

namespace
{
// Empty fixture for the typed test. Each case type below supplies the stage, its enable id and
// settings that make the effect audible.
template <typename Stage> struct SwitchedOff : testing::Test
{
};

struct ChorusCase
{
    using Stage = Chorus;
    static constexpr const char* enable = "chorusEnable";
    static void configure(StageBench& bench) { bench.set("chorusDepth", 1.0f).set("chorusRate", 2.0f); }
};
struct PhaserCase
{
    using Stage = Phaser;
    static constexpr const char* enable = "phaserEnable";
    static void configure(StageBench& bench) { bench.set("phaserFeedback", 0.8f).set("phaserRate", 3.0f); }
};
struct FlangerCase
{
    using Stage = Flanger;
    static constexpr const char* enable = "flangerEnable";
    static void configure(StageBench& bench) { bench.set("flangerFeedback", -0.7f).set("flangerRate", 2.0f); }
};
struct TremoloCase
{
    using Stage = Tremolo;
    static constexpr const char* enable = "tremoloEnable";
    static void configure(StageBench& bench) { bench.set("tremoloDepth", 1.0f).set("tremoloRate", 7.0f); }
};
struct EqualiserCase
{
    using Stage = ParametricEqualiser;
    static constexpr const char* enable = "peqEnable";
    static void configure(StageBench& bench) { bench.set("peqBand1GainDb", 15.0f).set("peqBand1Q", 10.0f); }
};

using Cases = testing::Types<ChorusCase, PhaserCase, FlangerCase, TremoloCase, EqualiserCase>;
TYPED_TEST_SUITE(SwitchedOff, Cases);

// Only the equaliser is also given its coefficients, from one 128-sample context, before it
// processes.
template <typename Stage> void prepare(Stage& stage, StageBench& bench)
{
    stage.prepare(bench.spec());
    if constexpr (std::is_same_v<Stage, ParametricEqualiser>)
        stage.updateCoefficients(bench.context(128), true);
}

TYPED_TEST(SwitchedOff, EffectsResumeWhereTheyStopped)
{
    // Three different noise seeds are used, so if the off stretch reached the stage's lines or
    // filters, the resumed output would differ from the straight run.
    const auto on = noise(3000, 0.5f, 1), off = noise(2000, 0.5f, 2), again = noise(3000, 0.5f, 3);

    StageBench bench;
    TypeParam::configure(bench);
    bench.set(TypeParam::enable, 1.0f);
    typename TypeParam::Stage interrupted;
    prepare(interrupted, bench);
    bench.run(interrupted, on);
    bench.set(TypeParam::enable, 0.0f);
    // While switched off, the stage must hand back its input exactly, with no fade on the first
    // off block.
    EXPECT_EQ(bench.run(interrupted, off), off);
    bench.set(TypeParam::enable, 1.0f);
    const auto resumed = bench.run(interrupted, again);

    // The straight stage sees the same parameters, with the enable already back on, but never gets
    // the off stretch. Bit-exact equality of the two runs shows the off stretch left state and LFO
    // phase unchanged.
    typename TypeParam::Stage straight;
    prepare(straight, bench);
    bench.run(straight, on);
    EXPECT_EQ(resumed, bench.run(straight, again));
}
} // namespace
