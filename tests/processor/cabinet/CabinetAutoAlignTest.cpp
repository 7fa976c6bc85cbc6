// Auto-align of slot B to slot A: the delay and flip it sets for responses that differ by a
// known delay, polarity or sample rate, measured on the responses as the convolution runs them.
#include "../ProcessorTestSupport.h"
#include "WavFixture.h"
#include "processor/cabinet/ImpulseResponseReader.h"

#include <cmath>

using namespace orvel::test;

namespace
{
// A cabinet-like response at time t (seconds): two decaying resonances.
double body(double t)
{
    // A delayed response (t shifted negative) is zero until its onset.
    if (t < 0.0)
        return 0.0;
    constexpr double twoPi = 6.283185307179586;
    return 0.6 * std::exp(-t / 0.002) * std::sin(twoPi * 1500.0 * t) +
           0.3 * std::exp(-t / 0.0006) * std::sin(twoPi * 4100.0 * t);
}

// sign flips polarity, and 0 makes the whole response silent apart from any noise.
struct Response
{
    std::uint32_t rate = 48000;
    double delaySeconds = 0.0;
    double sign = 1.0;
    // Leading samples of silence before the response (what the convolution trims).
    int silence = 0;
    // A floor of +-1e-3 (above the -80 dB trim threshold, so nothing is trimmed) with this seed;
    // 0 for none.
    unsigned noiseSeed = 0;
    int length = 4096;
};

std::vector<float> samplesOf(const Response& r)
{
    std::vector<float> out((size_t) r.length, 0.0f);
    // The linear congruential state starts at the seed, and its top bit picks +1e-3 or -1e-3 per
    // sample, so equal seeds give equal noise.
    unsigned state = r.noiseSeed;
    for (int i = r.silence; i < r.length; ++i)
    {
        // The time counts from the end of the leading silence, minus the delay. At 48 kHz with
        // delaySeconds = 24/48000, the body starts 24 samples after the silence.
        double x = r.sign * body((double) (i - r.silence) / r.rate - r.delaySeconds);
        if (r.noiseSeed != 0)
        {
            state = state * 1664525u + 1013904223u;
            x += (state >> 31) != 0 ? 1e-3 : -1e-3;
        }
        out[(size_t) i] = (float) x;
    }
    return out;
}

struct AlignCase
{
    const char* name;
    Response a, b;
    float delayMs;
    float delayTolerance;
    bool flip;
    // Expected correlation (sign and size) and its tolerance.
    float correlation;
    float correlationTolerance;
};

void PrintTo(const AlignCase& c, std::ostream* os)
{
    *os << c.name;
}

struct AutoAlign : testing::TestWithParam<AlignCase>
{
};

TEST_P(AutoAlign, SetsTheDelayAndFlipOfSlotB)
{
    const auto& c = GetParam();
    WavFixture fileA{"align-a", {1, c.a.rate}, samplesOf(c.a)};
    WavFixture fileB{"align-b", {1, c.b.rate}, samplesOf(c.b)};
    TarnAudioProcessor processor;
    // Values the alignment must overwrite.
    setParameter(processor, "cabFlipB", c.flip ? 0.0f : 1.0f);
    setParameter(processor, "cabAlignDelayMs", 1.5f);
    ASSERT_TRUE(processor.loadCabinetIr(0, juce::String(fileA.path())));
    ASSERT_TRUE(processor.loadCabinetIr(1, juce::String(fileB.path())));

    ASSERT_TRUE(processor.autoAlignCabinetB());
    EXPECT_NEAR(processor.getCabAlignDelayMs(), c.delayMs, c.delayTolerance);
    // cabFlipB reads as on above 0.5.
    EXPECT_EQ(processor.parameters.getRawParameterValue("cabFlipB")->load() > 0.5f, c.flip);
    EXPECT_NEAR(processor.getCabAlignCorrelation(), c.correlation, c.correlationTolerance);
}

// Delays are in milliseconds at 48 kHz, and a late B gives a negative value. BLate24Samples is
// 24/48000 = 0.5 ms, so -0.5. BEarly12Samples is A late by 12 samples, so +0.25. BLate200Samples
// would be about -4.17 ms but is expected at -2.0. Differing noise seeds keep the correlation just
// under 1, hence tolerances of 0.02 to 0.05.
INSTANTIATE_TEST_SUITE_P(
    Responses, AutoAlign,
    testing::Values(
        AlignCase{"Identical", {.noiseSeed = 7}, {.noiseSeed = 7}, 0.0f, 1e-6f, false, 1.0f, 1e-6f},
        AlignCase{"BLate24Samples",
                  {.noiseSeed = 7},
                  {.delaySeconds = 24.0 / 48000, .noiseSeed = 9},
                  -0.5f,
                  1e-4f,
                  false,
                  1.0f,
                  0.02f},
        AlignCase{"BEarly12Samples",
                  {.delaySeconds = 12.0 / 48000, .noiseSeed = 7},
                  {.noiseSeed = 9},
                  0.25f,
                  1e-4f,
                  false,
                  1.0f,
                  0.02f},
        AlignCase{"BLate200SamplesClamps",
                  {.noiseSeed = 7},
                  {.delaySeconds = 200.0 / 48000, .noiseSeed = 9},
                  -2.0f,
                  1e-4f,
                  false,
                  1.0f,
                  0.03f},
        AlignCase{"BInverted", {.noiseSeed = 7}, {.sign = -1.0, .noiseSeed = 7}, 0.0f, 1e-6f, true, -1.0f, 0.02f},
        AlignCase{"B44100Hz", {.noiseSeed = 7}, {.rate = 44100, .noiseSeed = 9}, 0.0f, 1e-4f, false, 1.0f, 0.05f},
        AlignCase{"B96kHzLateQuarterMs",
                  {.noiseSeed = 7},
                  {.rate = 96000, .delaySeconds = 0.00025, .noiseSeed = 9, .length = 8192},
                  -0.25f,
                  1e-4f,
                  false,
                  1.0f,
                  0.05f},
        // The convolution trims leading silence, so these two run identically: no delay.
        AlignCase{"LeadingSilenceOnlyDiffers", {}, {.silence = 100}, 0.0f, 1e-6f, false, 1.0f, 1e-5f},
        // Every correlation is 0: the first lag, no flip, no delay.
        AlignCase{"BothSilent", {.sign = 0.0}, {.sign = 0.0}, 0.0f, 1e-6f, false, 0.0f, 0.0f}),
    [](const testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// Each refusal must report its own reason and leave the delay at 1.5 ms and the correlation at 0.
// A 63-sample B falls one short of the 64-sample minimum, and a later success must clear the
// error.
TEST(AutoAlignRefusal, TooShortOrMissingChangesNothing)
{
    WavFixture longFile{"long", {1, 48000}, samplesOf({.noiseSeed = 3})};
    WavFixture shortFile{"short", {1, 48000}, samplesOf({.noiseSeed = 3, .length = 63})};

    TarnAudioProcessor processor;
    setParameter(processor, "cabAlignDelayMs", 1.5f);
    EXPECT_FALSE(processor.autoAlignCabinetB()) << "no files";
    EXPECT_EQ(processor.getCabAlignError(), "slot A has no file");
    ASSERT_TRUE(processor.loadCabinetIr(0, juce::String(longFile.path())));
    EXPECT_FALSE(processor.autoAlignCabinetB()) << "no file in B";
    EXPECT_EQ(processor.getCabAlignError(), "slot B has no file");
    ASSERT_TRUE(processor.loadCabinetIr(1, juce::String(shortFile.path())));
    EXPECT_FALSE(processor.autoAlignCabinetB()) << "63 samples of overlap";
    EXPECT_EQ(processor.getCabAlignError(), "IR B under 64 samples at 48 kHz");
    EXPECT_NEAR(processor.getCabAlignDelayMs(), 1.5f, 1e-6f);
    EXPECT_EQ(processor.getCabAlignCorrelation(), 0.0f);

    ASSERT_TRUE(processor.loadCabinetIr(1, juce::String(longFile.path())));
    EXPECT_TRUE(processor.autoAlignCabinetB());
    EXPECT_EQ(processor.getCabAlignError(), "") << "a success leaves no reason behind";
}

// A rate of 48000.05 counts as 48 kHz and leaves the samples untouched. From 96 kHz, 100 samples
// become 50, with output i taken from input 2i. From 44.1 kHz, 100 x 48000 / 44100 = 108.8 gives
// 108 samples, each read at position i x 44100 / 48000 by linear interpolation.
TEST(AutoAlignResampling, RatesNear48kStayAndOthersAreResampledLinearly)
{
    std::vector<float> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    auto same = ramp;
    TarnAudioProcessor::resampleTo48k(same, 48000.05);
    EXPECT_EQ(same, ramp);

    auto fromDouble = ramp;
    TarnAudioProcessor::resampleTo48k(fromDouble, 96000.0);
    ASSERT_EQ(fromDouble.size(), 50u);
    for (size_t i = 0; i < fromDouble.size(); ++i)
        EXPECT_FLOAT_EQ(fromDouble[i], 2.0f * (float) i);

    auto from44 = ramp;
    TarnAudioProcessor::resampleTo48k(from44, 44100.0);
    ASSERT_EQ(from44.size(), 108u);
    for (size_t i = 0; i < from44.size(); ++i)
        EXPECT_NEAR(from44[i], std::min(99.0, (double) i * 44100.0 / 48000.0), 1e-4) << i;

    // At 24 kHz, 20000 samples would become 40000, but the length is expected to stop at 8192.
    std::vector<float> huge(20000, 1.0f);
    TarnAudioProcessor::resampleTo48k(huge, 24000.0);
    EXPECT_EQ(huge.size(), 8192u);
}
} // namespace
