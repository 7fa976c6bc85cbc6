#include "processor/stages/PreAmpFilters.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
Signal referenceFilter(const Signal& in, ReferenceBiquad filter, int channels)
{
    Signal out = in;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto f = filter;
        for (auto& x : out[(size_t) ch])
            x = (float) f.process(x);
    }
    return out;
}

TEST(PreAmpHighPass, CornerIsThirtyHertzUnlessMetalModeAsksForTheTightCut)
{
    const std::tuple<float, float, double> cases[]{
        // metal, tightLowCutHz, corner
        {0.0f, 120.0f, 30.0},  {0.0f, 200.0f, 30.0}, // the tight cut is ignored without metal mode
        {1.0f, 120.0f, 120.0}, {1.0f, 40.0f, 40.0},  {1.0f, 240.0f, 240.0},
    };
    const auto input = noiseSignal(1000, 0.5f, [](int) { return 1.0f; });
    for (const auto& [metal, tight, corner] : cases)
    {
        StageHarness harness;
        harness.set("metalMode", metal);
        harness.set("tightLowCutHz", tight);
        PreAmpFilters filters;
        filters.prepare({48000.0, 128, 2});
        bool first = true;
        const auto output = runStage(filters, harness, input, 2,
                                     [&](const ChainContext& context)
                                     {
                                         filters.updateCoefficients(context, first);
                                         first = false;
                                     });
        const auto expected = referenceFilter(input, ReferenceBiquad::highPass(StageHarness::rate, corner), 2);
        // Single-precision coefficients of a corner this low move it by a fraction of a percent.
        EXPECT_LT(maxDifference(output, expected), 2e-4) << "metal " << metal << ", tight " << tight;
    }
}

TEST(PreAmpHighPass, MonoInputFiltersChannelZeroOnlyAndTheOtherFilterKeepsItsState)
{
    StageHarness harness;
    PreAmpFilters filters;
    filters.prepare({48000.0, 128, 2});
    filters.updateCoefficients(harness.context(128), true);

    const auto stereo = noiseSignal(256, 0.5f, [](int) { return 1.0f; });
    const auto mono = runStage(filters, harness, stereo, 1);
    EXPECT_EQ(mono[1], stereo[1]);

    // Channel 1's filter saw nothing yet: run on stereo from here, it starts from rest.
    const auto next = runStage(filters, harness, stereo, 2);
    const auto fresh = referenceFilter(stereo, ReferenceBiquad::highPass(StageHarness::rate, 30.0), 2);
    // A float biquad against the double reference: rounding only (other builds contract
    // multiply-adds differently).
    for (size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(next[1][i], fresh[1][i], 5e-5f) << i;
}
} // namespace
