#include "ProcessorTestSupport.h"

#include <cmath>

using namespace orvel::test;

namespace
{
Signal constant(int length, float value)
{
    return Signal(2, std::vector<float>((size_t) length, value));
}

// Saturation from its formulas, in double precision.
double saturate(double x, double drive, int ampType, bool metal)
{
    const double gains[]{0.72, 1.0, 1.38}, outputs[]{1.05, 1.0, 0.92};
    double g = gains[ampType], o = outputs[ampType];
    if (metal)
    {
        g *= 1.16;
        o *= 0.96;
    }
    const double a = x * drive;
    double y = std::tanh(a * g) * o;
    if (metal)
        y = 0.62 * y + 0.38 * std::clamp(0.88 * a, -0.95, 0.95);
    return y;
}

TEST(AmplifierStage, BuiltInSaturationFollowsItsFormulasAfter128Samples)
{
    struct Case
    {
        int ampType;
        bool metal;
        float drive, input;
    };
    const Case cases[]{
        {0, false, 1.0f, 0.1f}, {1, false, 4.0f, 0.3f}, {2, true, 1.0f, 0.1f},   {0, true, 10.0f, -0.5f},
        {2, false, 2.5f, 0.9f}, {1, true, 6.0f, 0.05f}, {2, true, 10.0f, -0.9f},
    };

    for (const auto& c : cases)
    {
        TarnAudioProcessor processor;
        processor.skipToneStackAndCabinet(true); // the amplifier alone
        setParameter(processor, "ampType", (float) c.ampType);
        setParameter(processor, "metalMode", c.metal ? 1.0f : 0.0f);
        setParameter(processor, "drive", c.drive);
        processor.prepareToPlay(48000.0, 128);
        const auto output = render(processor, constant(512, c.input), 128);

        const auto expected = saturate(c.input, c.drive, c.ampType, c.metal);
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(output[0][i], i < 128 ? 0.0 : expected, 1e-6)
                << "amp " << c.ampType << " metal " << c.metal << " drive " << c.drive << " sample " << i;
    }

    // The worked example: Lead, metal, drive 1, input 0.1.
    EXPECT_NEAR(saturate(0.1, 1.0, 2, true), 0.1204, 1e-4);
}

struct OversamplingLatency : testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P(OversamplingLatency, TotalLatencyStays128Samples)
{
    const auto [rate, mode] = GetParam();
    TarnAudioProcessor processor;
    processor.skipToneStackAndCabinet(true); // the amplifier alone
    setParameter(processor, "oversamplingMode", (float) mode);
    processor.prepareToPlay(rate, 128);

    // Small enough that the shaper is linear; low enough that the filters' delay is flat.
    const auto input = makeSignal(8192, [](int, int i) { return 0.01f * std::sin(0.04f * (float) i); });
    const auto output = render(processor, input, 128);

    auto errorAtLag = [&](int lag)
    {
        double error = 0.0;
        for (int i = 2048; i < 8192; ++i)
            error += std::pow(output[0][(size_t) i] - std::tanh((double) input[0][(size_t) (i - lag)]), 2.0);
        return std::sqrt(error / (8192 - 2048));
    };

    int bestLag = 0;
    for (int lag = 120; lag <= 136; ++lag)
        if (errorAtLag(lag) < errorAtLag(bestLag == 0 ? 120 : bestLag))
            bestLag = lag;
    EXPECT_EQ(bestLag == 0 ? 120 : bestLag, 128);
    EXPECT_LT(errorAtLag(128), 0.01 * 0.01) << "relative error above 1%";
}

INSTANTIATE_TEST_SUITE_P(RatesAndModes, OversamplingLatency,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0), testing::Values(0, 1, 2)));

// A model that inverts its input; the model runs at the host rate, so the runtime adds nothing
// but its 128-sample latency.
struct ModelCrossfade : testing::TestWithParam<double>
{
};

TEST_P(ModelCrossfade, AModelFadesInOverTwentyMilliseconds)
{
    const double rate = GetParam();
    const int length = (int) ((float) rate * 0.02f); // 882, 960, 1920
    TempModelFile model(linearModel({-1.0f}, rate));
    TarnAudioProcessor processor;
    setParameter(processor, "namAutoMatch", 0.0f);
    processor.prepareToPlay(rate, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    const auto output = render(processor, constant(length + 1024, 0.5f), 128);
    // out = (1 - w) delayed + w model, with w = i / length rising from 0 to 1.
    for (int i = 128; i < length + 1024; ++i)
    {
        const auto w = std::min(1.0, (double) i / length);
        ASSERT_NEAR(output[0][(size_t) i], 0.5 * (1.0 - w) - 0.5 * w, 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ModelCrossfade, testing::Values(44100.0, 48000.0, 96000.0));

TEST(AmplifierStage, ALaterModelWaitsForTheRunningCrossfade)
{
    TempModelFile first(linearModel({-1.0f})), second(linearModel({0.5f}));
    TarnAudioProcessor processor;
    setParameter(processor, "namAutoMatch", 0.0f);
    processor.prepareToPlay(48000.0, 48);
    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));

    const auto head = render(processor, constant(240, 0.5f), 48);
    processor.loadNamModel(pathOf(second)); // published 5 ms into the first crossfade
    ASSERT_TRUE(waitForLoads(processor));
    const auto tail = render(processor, constant(2400, 0.5f), 48);

    std::vector<float> output(head[0]);
    output.insert(output.end(), tail[0].begin(), tail[0].end());
    for (int i = 128; i < 2640; ++i)
    {
        double expected;
        if (i < 960)
            expected = 0.5 - (double) i / 960.0; // first crossfade, undisturbed
        else
        {
            // then the second one, which starts cold: its first 128 samples are silence
            const auto w = std::min(1.0, (i - 960) / 960.0);
            expected = -0.5 * (1.0 - w) + (i < 960 + 128 ? 0.0 : 0.25) * w;
        }
        ASSERT_NEAR(output[(size_t) i], expected, 1e-5) << "sample " << i;
    }
}

TEST(AmplifierStage, NamBypassFadesTheModelOutAndBackIn)
{
    TempModelFile model(linearModel({-1.0f}));
    TarnAudioProcessor processor;
    processor.skipToneStackAndCabinet(true); // the amplifier alone
    setParameter(processor, "namAutoMatch", 0.0f);
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    std::vector<float> output;
    auto run = [&](int samples)
    {
        const auto out = render(processor, constant(samples, 0.5f), 128);
        output.insert(output.end(), out[0].begin(), out[0].end());
    };
    run(2048);
    setParameter(processor, "namBypass", 1.0f);
    run(2048);
    setParameter(processor, "namBypass", 0.0f);
    run(2048);

    EXPECT_NEAR(output[2047], -0.5f, 1e-5);
    for (int k = 0; k <= 960; ++k) // fading out to the delayed input
        ASSERT_NEAR(output[(size_t) (2048 + k)], -0.5 * (1.0 - k / 960.0) + 0.5 * (k / 960.0), 1e-5) << k;
    // The built-in amplifier takes over at the next sub-block (3072), 128 samples late.
    for (int i = 3072 + 128; i < 4096; ++i)
        ASSERT_NEAR(output[(size_t) i], std::tanh(0.5), 1e-6) << i;
    EXPECT_NEAR(output[4096 + 960], -0.5f, 1e-5);
    EXPECT_NEAR(output.back(), -0.5f, 1e-5);
}

TEST(AmplifierStage, MatchGainIsPublishedOnlyWhileAModelRuns)
{
    TempModelFile model(linearModel({0.25f}));
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, makeSignal(48000, [](int, int i) { return 0.3f * std::sin(0.05f * (float) i); }), 128);
    // The wet path is 12 dB quieter than the dry path; auto-match raises it (capped at +12 dB).
    EXPECT_GT(processor.getNamMatchGainDb(), 3.0f);

    processor.unloadNamModel();
    render(processor, constant(2048, 0.0f), 128);
    EXPECT_EQ(processor.getNamMatchGainDb(), 0.0f);
}
} // namespace
