#include "ProcessorTestSupport.h"

#include <cmath>

using namespace orvel::test;

namespace
{
Signal constant(int length, float value)
{
    return Signal(2, std::vector<float>((size_t) length, value));
}

// 0.5 x cos(0.05 i), about 380 Hz at 48 kHz, from sample `from` of one long tone: well above
// the pre-amp high-pass, which takes DC away, and loud from its first sample, so the noise gate
// (see quickGate) never closes.
Signal tone(int length, int from = 0)
{
    Signal signal(2, std::vector<float>((size_t) length));
    for (int i = 0; i < length; ++i)
        signal[0][(size_t) i] = signal[1][(size_t) i] = 0.5f * std::cos(0.05f * (float) (from + i));
    return signal;
}

// The noise gate's envelope starts at 0, so with its 4 ms attack it closes on the first samples of
// any input and its gain dips; with the shortest attack a note's first sample opens it.
void quickGate(TarnAudioProcessor& processor)
{
    setParameter(processor, "gateAttackMs", 0.1f);
}

// The amplifier's input for the first `length` samples of that tone, 128 samples late.
std::vector<double> toneAtAmplifier(int length, double rate)
{
    const auto filtered = preAmpHighPassed(tone(length)[0], rate);
    std::vector<double> late((size_t) length, 0.0);
    std::copy(filtered.begin(), filtered.end() - 128, late.begin() + 128);
    return late;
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
        muteDelayAndReverb(processor);
        processor.skipToneStackAndCabinet(true); // the amplifier alone
        setParameter(processor, "ampType", (float) c.ampType);
        setParameter(processor, "metalMode", c.metal ? 1.0f : 0.0f);
        setParameter(processor, "drive", c.drive);
        setParameter(processor, "limiterEnabled", 0.0f);
        quickGate(processor);
        processor.prepareToPlay(48000.0, 128);
        const auto input = constant(512, c.input);
        const auto output = render(processor, input, 128);

        const auto amplifierInput = preAmpHighPassed(input[0], 48000.0, c.metal ? 120.0 : 30.0);
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(output[0][i], i < 128 ? 0.0 : saturate(amplifierInput[i - 128], c.drive, c.ampType, c.metal),
                        1e-5)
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
    muteDelayAndReverb(processor);
    processor.skipToneStackAndCabinet(true); // the amplifier alone
    setParameter(processor, "oversamplingMode", (float) mode);
    processor.prepareToPlay(rate, 128);

    // Small enough that the shaper is linear; low enough that the filters' delay is flat.
    const auto input = makeSignal(8192, [](int, int i) { return 0.01f * std::sin(0.04f * (float) i); });
    const auto output = render(processor, input, 128);
    const auto amplifierInput = preAmpHighPassed(input[0], rate);

    auto errorAtLag = [&](int lag)
    {
        double error = 0.0;
        for (int i = 2048; i < 8192; ++i)
            error += std::pow(output[0][(size_t) i] - std::tanh(amplifierInput[(size_t) (i - lag)]), 2.0);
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
    muteDelayAndReverb(processor);
    setParameter(processor, "namAutoMatch", 0.0f);
    quickGate(processor);
    processor.prepareToPlay(rate, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    const auto output = render(processor, tone(length + 1024), 128);
    const auto d = toneAtAmplifier(length + 1024, rate);
    // out = (1 - w) delayed + w model, with w = i / length rising from 0 to 1.
    for (int i = 128; i < length + 1024; ++i)
    {
        const auto w = std::min(1.0, (double) i / length);
        ASSERT_NEAR(output[0][(size_t) i], d[(size_t) i] * (1.0 - w) - d[(size_t) i] * w, 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ModelCrossfade, testing::Values(44100.0, 48000.0, 96000.0));

TEST(AmplifierStage, ALaterModelWaitsForTheRunningCrossfade)
{
    TempModelFile first(linearModel({-1.0f})), second(linearModel({0.5f}));
    TarnAudioProcessor processor;
    muteDelayAndReverb(processor);
    setParameter(processor, "namAutoMatch", 0.0f);
    quickGate(processor);
    processor.prepareToPlay(48000.0, 48);
    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));

    const auto head = render(processor, tone(240), 48);
    processor.loadNamModel(pathOf(second)); // published 5 ms into the first crossfade
    ASSERT_TRUE(waitForLoads(processor));
    const auto tail = render(processor, tone(2400, 240), 48);
    const auto d = toneAtAmplifier(2640, 48000.0);

    std::vector<float> output(head[0]);
    output.insert(output.end(), tail[0].begin(), tail[0].end());
    for (int i = 128; i < 2640; ++i)
    {
        double expected;
        const auto x = d[(size_t) i];
        if (i < 960)
            expected = x * (1.0 - 2.0 * i / 960.0); // first crossfade, undisturbed
        else
        {
            // then the second one, which starts cold: its first 128 samples are silence
            const auto w = std::min(1.0, (i - 960) / 960.0);
            expected = -x * (1.0 - w) + (i < 960 + 128 ? 0.0 : 0.5 * x) * w;
        }
        ASSERT_NEAR(output[(size_t) i], expected, 1e-5) << "sample " << i;
    }
}

// The switch that takes the model's sound out for measurements reaches both runtimes of a
// crossfade: switched on while one model fades to the next, both pass the amplifier's input on
// 128 samples late (the samples already aligned keep the sound); switched off, the sound returns
// the same way.
TEST(AmplifierStage, SkippedModelSoundReachesTheRunningAndTheFadingModel)
{
    TempModelFile first(linearModel({-1.0f})), second(linearModel({0.5f}));
    TarnAudioProcessor processor;
    muteDelayAndReverb(processor);
    processor.skipToneStackAndCabinet(true); // the amplifier alone
    setParameter(processor, "namAutoMatch", 0.0f);
    quickGate(processor);
    processor.prepareToPlay(48000.0, 48);
    processor.loadNamModel(pathOf(first));
    ASSERT_TRUE(waitForLoads(processor));

    const int skipFrom = 1200, skipTo = 2400, length = 3000; // the second crossfade runs 960 .. 1920
    std::vector<float> output;
    auto run = [&](int until)
    {
        const auto out = render(processor, tone(until - (int) output.size(), (int) output.size()), 48);
        output.insert(output.end(), out[0].begin(), out[0].end());
    };
    run(240);
    processor.loadNamModel(pathOf(second)); // waits for the first crossfade, then fades from 960
    ASSERT_TRUE(waitForLoads(processor));
    run(skipFrom);
    processor.skipModelSound(true);
    run(skipTo);
    processor.skipModelSound(false);
    run(length);
    const auto d = toneAtAmplifier(length, 48000.0);

    for (int i = 128; i < length; ++i)
    {
        const auto x = d[(size_t) i];
        const bool skipped = i >= skipFrom + 128 && i < skipTo + 128;
        double expected;
        if (i < 960)
            expected = x * (1.0 - 2.0 * i / 960.0);
        else
        {
            const auto w = std::min(1.0, (i - 960) / 960.0);
            const auto fading = skipped ? x : -x;
            const auto running = i < 960 + 128 ? 0.0 : skipped ? x : 0.5 * x;
            expected = fading * (1.0 - w) + running * w;
        }
        ASSERT_NEAR(output[(size_t) i], expected, 1e-5) << "sample " << i;
    }
}

TEST(AmplifierStage, NamBypassFadesTheModelOutAndBackIn)
{
    TempModelFile model(linearModel({-1.0f}));
    TarnAudioProcessor processor;
    muteDelayAndReverb(processor);
    processor.skipToneStackAndCabinet(true); // the amplifier alone
    setParameter(processor, "namAutoMatch", 0.0f);
    quickGate(processor);
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));

    std::vector<float> output;
    auto run = [&](int samples)
    {
        const auto out = render(processor, tone(samples, (int) output.size()), 128);
        output.insert(output.end(), out[0].begin(), out[0].end());
    };
    const auto d = toneAtAmplifier(6144, 48000.0);
    run(2048);
    setParameter(processor, "namBypass", 1.0f);
    run(2048);
    setParameter(processor, "namBypass", 0.0f);
    run(2048);

    EXPECT_NEAR(output[2047], -d[2047], 1e-5);
    // Fading out to the input delayed by 128 samples, from the fade's first sample on.
    for (int k = 0; k <= 960; ++k)
    {
        const auto x = d[(size_t) (2048 + k)];
        ASSERT_NEAR(output[(size_t) (2048 + k)], -x * (1.0 - k / 960.0) + x * (k / 960.0), 1e-5) << k;
    }
    // The built-in amplifier takes over at the next sub-block (3072), 128 samples late.
    for (int i = 3072 + 128; i < 4096; ++i)
        ASSERT_NEAR(output[(size_t) i], std::tanh(d[(size_t) i]), 1e-5) << i;
    EXPECT_NEAR(output[4096 + 960], -d[4096 + 960], 1e-5);
    EXPECT_NEAR(output.back(), -d.back(), 1e-5);
}

TEST(AmplifierStage, MatchGainIsPublishedOnlyWhileAModelRuns)
{
    TempModelFile model(linearModel({0.5f}));
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    processor.loadNamModel(pathOf(model));
    ASSERT_TRUE(waitForLoads(processor));
    render(processor, makeSignal(96000, [](int, int i) { return 0.3f * std::sin(0.05f * (float) i); }), 128);
    // The wet path is 20 log10(2) = 6.02 dB quieter than the dry path (below the +12 dB cap);
    // after 2 s (the power averages have a 0.4 s time constant, the gain ramps over 0.1 s)
    // auto-match raises it by that much.
    EXPECT_NEAR(processor.getNamMatchGainDb(), 20.0f * std::log10(2.0f), 0.05f);

    processor.unloadNamModel();
    render(processor, constant(2048, 0.0f), 128);
    EXPECT_EQ(processor.getNamMatchGainDb(), 0.0f);
}
} // namespace
