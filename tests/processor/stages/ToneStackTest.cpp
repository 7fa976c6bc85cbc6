// The tone stack: flat is transparent (to single-precision coefficient rounding), and each band's gain at its centre
// frequency follows the filter formulas (peak: the full gain; shelves: half the gain in dB at their corner).
#include "processor/stages/ToneStack.h"

#include "StageRunner.h"

using namespace orvel::test;

namespace
{

TEST(ToneStack, FlatIsTransparent)
{
    StageRunner harness;
    ToneStack stage;
    stage.prepare(harness.spec());
    const auto input =
        makeSignal(4800, [](int ch, int i)
                   { return 0.5f * std::sin(0.37f * (float) i + (float) ch) * std::sin(0.001f * (float) i); });
    bool first = true;
    const auto output = harness.run<ToneStack>(stage, input,
                                               [&](ToneStack& s, const ChainContext& c)
                                               {
                                                   s.updateCoefficients(c, first);
                                                   first = false;
                                               });
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[0].size(); ++i)
            ASSERT_NEAR(output[(size_t) ch][i], input[(size_t) ch][i], 5e-5f) << ch << " " << i;
}

struct Band
{
    const char* id;
    double hz;
    float dB;
    // Expected gain at hz, in dB: the whole gain for the peak, half of it for a shelf.
    double expectedDb;
};

TEST(ToneStack, EachBandMeetsItsGainAtItsCentre)
{
    const std::vector<Band> bands{
        {"ampBassDb", 120.0, 9.0f, 4.5},      {"ampMidDb", 750.0, 9.0f, 9.0},        {"ampMidDb", 750.0, -12.0f, -12.0},
        {"ampTrebleDb", 3200.0, -9.0f, -4.5}, {"ampPresenceDb", 6000.0, 12.0f, 6.0},
    };
    for (const auto& band : bands)
    {
        StageRunner harness;
        harness.set(band.id, band.dB);
        ToneStack stage;
        stage.prepare(harness.spec());
        const int length = 48000;
        bool first = true;
        const auto output = harness.run<ToneStack>(stage, sine(band.hz, 48000.0, length),
                                                   [&](ToneStack& s, const ChainContext& c)
                                                   {
                                                       s.updateCoefficients(c, first);
                                                       first = false;
                                                   });
        // Half a second of settling, then whole periods.
        const int periods = (int) std::floor((length / 2) * band.hz / 48000.0);
        const auto end = length / 2 + (int) std::round(periods * 48000.0 / band.hz);
        const auto gain = amplitudeAt(output[0], band.hz, 48000.0, length / 2, end) / 0.5;
        EXPECT_NEAR(20.0 * std::log10(gain), band.expectedDb, 0.05) << band.id << " " << band.dB;
    }
}
} // namespace
