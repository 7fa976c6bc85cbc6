#include "runtime/NamRuntime.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "TempModelFile.h"
#include "core/DSP.h"
#include "core/ModelLoader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
using Signal = std::vector<float>;
constexpr int kLatency = 128;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Output channel c = gains[c] x input channel min(c, inputs - 1). Also records its calls.
class GainModel : public nam::DSP
{
public:
    GainModel(int in, int out, float gain0 = 1.0f, float gain1 = 1.0f, bool* destroyed = nullptr)
        : nam::DSP(in, out, 48000.0), gains{gain0, gain1}, destroyedFlag(destroyed)
    {
    }
    ~GainModel() override
    {
        if (destroyedFlag != nullptr)
            *destroyedFlag = true;
    }
    void process(float** input, float** output, int n) override
    {
        largestCall = std::max(largestCall, n);
        smallestCall = std::min(smallestCall, n);
        framesSeen += n;
        for (int c = 0; c < getOutputChannels(); ++c)
            for (int i = 0; i < n; ++i)
                output[c][i] = gains[c] * input[std::min(c, getInputChannels() - 1)][i];
    }
    float gains[2];
    int largestCall = 0, smallestCall = 1 << 30;
    long long framesSeen = 0;
    bool* destroyedFlag;
};

// A model with memory, so that every frame the runtime hands over in the wrong order or
// twice shows: y[n] = 0.5 x[n] + 0.3 x[n - 1] - 0.2 y[n - 1].
class MemoryModel : public nam::DSP
{
public:
    MemoryModel() : nam::DSP(1, 1, 48000.0) {}
    void process(float** input, float** output, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            const float y = 0.5f * input[0][i] + 0.3f * previousInput - 0.2f * previousOutput;
            previousInput = input[0][i];
            previousOutput = output[0][i] = y;
        }
    }
    float previousInput = 0.0f, previousOutput = 0.0f;
};

// Passes its input through but emits NaN and infinities at fixed frame indices.
class FaultyModel : public nam::DSP
{
public:
    FaultyModel() : nam::DSP(1, 1, 48000.0) {}
    static float faultAt(long long frame)
    {
        switch (frame % 7)
        {
        case 2:
            return kNaN;
        case 4:
            return kInf;
        case 5:
            return -kInf;
        default:
            return 0.0f;
        }
    }
    void process(float** input, float** output, int n) override
    {
        for (int i = 0; i < n; ++i, ++frame)
            output[0][i] = faultAt(frame) == 0.0f ? input[0][i] : faultAt(frame);
    }
    long long frame = 0;
};

std::unique_ptr<NamRuntime> makeRuntime(std::unique_ptr<nam::DSP> model, double host, double modelRate)
{
    return std::make_unique<NamRuntime>(std::move(model), host, modelRate);
}

// Processes the channels in place, in blocks that cycle through the given sizes.
void run(NamRuntime& runtime, std::vector<Signal>& channels, const std::vector<int>& blocks, float blend,
         bool autoMatch)
{
    const int length = (int) channels[0].size();
    size_t b = 0;
    for (int offset = 0; offset < length;)
    {
        const int n = std::min(blocks[b++ % blocks.size()], length - offset);
        float* ptr[2] = {channels[0].data() + offset, channels.back().data() + offset};
        runtime.process(ptr, (int) channels.size(), n, blend, autoMatch);
        offset += n;
    }
}

Signal noise(int length, unsigned seed, float amplitude = 0.5f)
{
    return orvel::test::randomValues((size_t) length, seed, amplitude);
}

Signal sine(int length, double frequency, double rate, double amplitude, double delay = 0.0)
{
    Signal s((size_t) length);
    for (int t = 0; t < length; ++t)
        s[(size_t) t] = (float) (amplitude * std::sin(2.0 * std::numbers::pi * frequency * (t - delay) / rate));
    return s;
}

// Blend of the frame t after a change from 1 to `to` at frame 0, ramped over `steps`.
double rampedBlend(double to, int t, int steps)
{
    return t + 1 >= steps ? to : 1.0 + (to - 1.0) * (t + 1) / steps;
}

// The whole wet path in double precision, offline: windowed-sinc kernels normalised per
// phase, a plain running sum over the taps, the model (identity unless given), and the linear
// read D back; at equal rates the model's output 128 samples late.
using ModelFunction = std::function<std::vector<double>(const std::vector<double>&)>;

std::vector<double> referenceWetPath(
    const Signal& input, double host, double modelRate,
    const ModelFunction& model = [](const std::vector<double>& u) { return u; })
{
    if (host == modelRate)
    {
        const std::vector<double> y = model(std::vector<double>(input.begin(), input.end()));
        std::vector<double> out(input.size(), 0.0);
        std::copy(y.begin(), y.end() - kLatency, out.begin() + kLatency);
        return out;
    }

    const double pi = std::numbers::pi, ratio = modelRate / host;
    auto tap = [&](double a, double c)
    {
        const double x = pi * a * c;
        const double s = std::abs(x) < 1e-12 ? c : std::sin(x) * c / x;
        return s * (0.42 + 0.5 * std::cos(pi * a / 16) + 0.08 * std::cos(2 * pi * a / 16));
    };
    auto read = [&](const std::vector<double>& ring, double x, double c)
    {
        const double base = std::floor(x);
        const double phase = std::floor((x - base) * 1024) / 1024;
        double sum = 0, norm = 0;
        for (int j = 0; j < 32; ++j)
        {
            const double w = tap(j - 15 - phase, c);
            norm += w;
            const long long index = (long long) base - 15 + j;
            if (index >= 0 && index < (long long) ring.size())
                sum += w * ring[(size_t) index];
        }
        return sum / norm;
    };

    const std::vector<double> x(input.begin(), input.end());
    const long long models = (long long) std::floor((double) (x.size() - 1) * ratio + 1e-9) + 1;
    std::vector<double> u((size_t) models);
    for (long long m = 0; m < models; ++m)
        u[(size_t) m] = read(x, (double) m / ratio - 16, 0.94 * std::min(ratio, 1.0));
    const std::vector<double> y = model(u);

    std::vector<double> raw(x.size()), out(x.size(), 0.0);
    for (size_t h = 0; h < x.size(); ++h)
        raw[h] = read(y, (double) h * ratio - 16, 0.94 * std::min(1 / ratio, 1.0));
    const double delay = 128 - (16 / ratio + 16);
    for (size_t h = 0; h < x.size(); ++h)
    {
        const double position = (double) h - delay;
        const double v = std::floor(position), f = position - v;
        if (v >= 0)
            out[h] += (1 - f) * raw[(size_t) v];
        if (v + 1 >= 0)
            out[h] += f * raw[(size_t) v + 1];
    }
    return out;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TEST(NamRuntimeConstruction, RefusesUnsupportedModelsAndRatesAndDestroysTheModel)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* channelsText = "Only mono/stereo NAM models are supported";
    const char* rateText = "NAM supports sample rates from 32 to 192 kHz";
    struct Row
    {
        int in, out;
        double host, model;
        const char* text;
    };
    for (const Row& row :
         {Row{3, 1, 48000, 48000, channelsText}, Row{1, 3, 48000, 48000, channelsText},
          Row{3, 2, 22050, 48000, channelsText}, Row{1, 1, 22050, 48000, rateText}, Row{1, 1, 48000, 200000, rateText},
          Row{2, 2, 31999.9, 48000, rateText}, Row{1, 1, nan, 48000, rateText}, Row{1, 1, 48000, nan, rateText},
          Row{1, 1, kInf, 48000, rateText}, Row{1, 1, 0.0, 48000, rateText}})
    {
        bool destroyed = false;
        try
        {
            makeRuntime(std::make_unique<GainModel>(row.in, row.out, 1.0f, 1.0f, &destroyed), row.host, row.model);
            ADD_FAILURE() << row.in << "x" << row.out << " at " << row.host << "/" << row.model << " accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), row.text) << row.in << "x" << row.out << " at " << row.host << "/" << row.model;
        }
        EXPECT_TRUE(destroyed);
    }
    EXPECT_THROW(makeRuntime(nullptr, 48000, 48000), std::invalid_argument);
}

TEST(NamRuntimeConstruction, AcceptsBothRateBoundsAndSizesTheModelAtItsRate)
{
    struct Row
    {
        double host, model;
    };
    for (const Row& row : {Row{32000, 192000}, Row{192000, 32000}, Row{32000, 32000}, Row{192000, 192000}})
    {
        auto model = std::make_unique<GainModel>(2, 2);
        GainModel* probe = model.get();
        auto runtime = makeRuntime(std::move(model), row.host, row.model);
        EXPECT_TRUE(probe->hasResetSampleRate());
        EXPECT_EQ(probe->getResetSampleRate(), row.model);
        EXPECT_EQ(probe->getMaxBlockSize(), 1024);
        EXPECT_EQ(runtime->getMatchGain(), 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Equal rates: no interpolation, the wet ring read exactly 128 samples back.

TEST(NamRuntimeEqualRates, OutputIsTheModelOutputDelayedBy128BitForBit)
{
    const int length = 3000;
    const Signal input = noise(length, 1);

    MemoryModel reference;
    Signal expected((size_t) length, 0.0f), modelOut((size_t) length);
    {
        Signal copy = input;
        float* in[] = {copy.data()};
        float* out[] = {modelOut.data()};
        reference.process(in, out, length);
        std::copy(modelOut.begin(), modelOut.end() - kLatency, expected.begin() + kLatency);
    }

    for (const auto& blocks : {std::vector<int>{3000}, std::vector<int>{1, 127, 300, 64}, std::vector<int>{129}})
    {
        auto runtime = makeRuntime(std::make_unique<MemoryModel>(), 48000, 48000);
        std::vector<Signal> channels{input};
        run(*runtime, channels, blocks, 1.0f, false);
        for (int t = 0; t < length; ++t)
            ASSERT_EQ(channels[0][(size_t) t], expected[(size_t) t]) << "frame " << t << " first block " << blocks[0];
    }
}

TEST(NamRuntimeEqualRates, MixesDelayedDryAndWetWithTheRampedBlend)
{
    const int length = 2000, steps = 960; // 20 ms at 48 kHz
    const Signal input = noise(length, 2);
    for (float blend : {0.3f, 0.0f})
    {
        auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1, -2.0f), 48000, 48000);
        std::vector<Signal> channels{input};
        run(*runtime, channels, {100}, blend, false);
        for (int t = 0; t < length; ++t)
        {
            const double x = t >= kLatency ? input[(size_t) (t - kLatency)] : 0.0;
            const double b = rampedBlend(blend, t, steps);
            ASSERT_NEAR(channels[0][(size_t) t], (1.0 - b) * x + b * (-2.0 * x), 1e-4) << "frame " << t;
        }
        for (int t = 0; t < kLatency; ++t)
            ASSERT_EQ(channels[0][(size_t) t], 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Resampling: the wet path lands 128 host samples late at every rate pair.

struct RatePair
{
    double host, model;
};

class NamRuntimeResampling : public ::testing::TestWithParam<RatePair>
{
};

INSTANTIATE_TEST_SUITE_P(RatePairs, NamRuntimeResampling,
                         ::testing::Values(RatePair{44100, 48000}, RatePair{96000, 48000}, RatePair{192000, 32000},
                                           RatePair{32000, 192000}, RatePair{48000, 44100}),
                         [](const auto& info) {
                             return std::to_string((int) info.param.host) + "_" +
                                    std::to_string((int) info.param.model);
                         });

// Host samples enough for both resampling rings (8192 samples, at the host and at the model
// rate) to wrap at least twice: every window that straddles the wrap, and so reads the mirrored
// guard samples, is then exercised.
int lengthThatWrapsTheRings(double host, double modelRate)
{
    return (int) std::ceil(2.5 * 8192.0 * std::max(1.0, host / modelRate)) + 2000;
}

// A train of impulses over the whole wrapping length, each checked on its own: it comes out 128
// samples late with unit area, wherever it falls relative to the ring ends.
TEST_P(NamRuntimeResampling, ImpulsesAcrossTheRingWrapComeOut128SamplesLate)
{
    const auto [host, modelRate] = GetParam();
    const int length = lengthThatWrapsTheRings(host, modelRate), spacing = 1499, halfWindow = 600;
    Signal input((size_t) length, 0.0f);
    std::vector<int> positions;
    for (int at = 1000; at + kLatency + halfWindow < length; at += spacing)
    {
        input[(size_t) at] = 1.0f;
        positions.push_back(at);
    }

    auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1), host, modelRate);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {256}, 1.0f, false);
    const Signal& out = channels[0];

    for (const int at : positions)
    {
        double sum = 0.0, moment = 0.0;
        for (int t = at + kLatency - halfWindow; t <= at + kLatency + halfWindow; ++t)
        {
            sum += out[(size_t) t];
            moment += (double) t * out[(size_t) t];
        }
        ASSERT_NEAR(sum, 1.0, 0.01) << "impulse at " << at;
        ASSERT_NEAR(moment / sum, at + kLatency, 0.05) << "impulse at " << at;
    }
}

TEST_P(NamRuntimeResampling, ImpulseComesOut128SamplesLateWithUnityGain)
{
    const auto [host, modelRate] = GetParam();
    const int length = 3000, at = 1000;
    Signal input((size_t) length, 0.0f);
    input[at] = 1.0f;

    auto model = std::make_unique<GainModel>(1, 1);
    GainModel* probe = model.get();
    auto runtime = makeRuntime(std::move(model), host, modelRate);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {256}, 1.0f, false);

    const Signal& out = channels[0];
    double sum = 0.0, moment = 0.0;
    for (int t = 0; t < length; ++t)
    {
        sum += out[(size_t) t];
        moment += (double) t * out[(size_t) t];
    }
    const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
    EXPECT_NEAR((double) peak, at + kLatency, 1.0); // broad when the model rate is far below
    EXPECT_NEAR(sum, 1.0, 0.01);
    EXPECT_NEAR(moment / sum, at + kLatency, 0.05); // linear-phase kernels: the centre of mass is the delay
    for (int t = 0; t < at + kLatency - 120; ++t)
        ASSERT_EQ(out[(size_t) t], 0.0f) << "frame " << t;

    // Model calls: never above the 1024 frames it was sized for, and every model sample once.
    const double ratio = modelRate / host;
    EXPECT_LE(probe->largestCall, (int) std::ceil(128 * ratio) + 1); // 769 at the largest ratio 6
    EXPECT_LE(probe->largestCall, 1024);
    EXPECT_GE(probe->smallestCall, 1);
    EXPECT_EQ(probe->framesSeen, (long long) std::floor((length - 1) * ratio + 1e-9) + 1);
}

TEST_P(NamRuntimeResampling, SineComesOut128SamplesLateWithUnityGain)
{
    const auto [host, modelRate] = GetParam();
    const int length = lengthThatWrapsTheRings(host, modelRate); // every sample checked, wraps included
    const Signal input = sine(length, 1000.0, host, 0.5);
    const Signal expected = sine(length, 1000.0, host, 0.5, kLatency);

    auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1), host, modelRate);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {512}, 1.0f, false);
    const Signal& out = channels[0];

    const int from = 1000, to = length - 10;
    double worst = 0.0, outEnergy = 0.0, inEnergy = 0.0;
    for (int t = from; t < to; ++t)
    {
        worst = std::max(worst, (double) std::abs(out[(size_t) t] - expected[(size_t) t]));
        outEnergy += (double) out[(size_t) t] * out[(size_t) t];
        inEnergy += (double) expected[(size_t) t] * expected[(size_t) t];
    }
    EXPECT_LT(worst, 5e-3);
    EXPECT_NEAR(std::sqrt(outEnergy / inEnergy), 1.0, 0.01);

    int bestLag = -1;
    double best = -1e30;
    for (int lag = 100; lag <= 156; ++lag)
    {
        double c = 0.0;
        for (int t = from; t < to; ++t)
            c += (double) out[(size_t) t] * input[(size_t) (t - lag)];
        if (c > best)
            best = c, bestLag = lag;
    }
    EXPECT_EQ(bestLag, kLatency);
}

TEST_P(NamRuntimeResampling, MatchesTheDoublePrecisionReference)
{
    const auto [host, modelRate] = GetParam();
    const int length = 20000; // past the 8192-sample rings at both rates
    const Signal input = noise(length, 12);
    const std::vector<double> expected = referenceWetPath(input, host, modelRate);

    auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1), host, modelRate);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {333}, 1.0f, false);
    double worst = 0.0;
    int worstFrame = -1;
    for (int t = 0; t < length; ++t)
        if (const double e = std::abs(channels[0][(size_t) t] - expected[(size_t) t]); e > worst)
            worst = e, worstFrame = t;
    EXPECT_LT(worst, 1e-6) << "frame " << worstFrame; // float kernels and sums against double
}

// ---------------------------------------------------------------------------------------------
// Block size: the output never depends on how the calls cut the signal.

TEST(NamRuntimeBlocks, OutputDoesNotDependOnTheSplit)
{
    struct Row
    {
        double host, model;
        bool autoMatch;
    };
    // Calls of 300 frames (chunks of 128 + 128 + 44 inside), of exactly those chunks, and
    // of odd sizes must all give what one call over the whole signal gives.
    const std::vector<std::vector<int>> splits{{300}, {128, 128, 44}, {1, 299}, {7, 93, 200}, {64}, {1}, {129, 31}};
    for (const Row& row :
         {Row{48000, 48000, false}, Row{44100, 48000, true}, Row{32000, 192000, true}, Row{192000, 44100, false}})
    {
        const int length = 4000;
        const Signal input = noise(length, 3);
        auto processWith = [&](const std::vector<int>& blocks)
        {
            auto runtime = makeRuntime(std::make_unique<MemoryModel>(), row.host, row.model);
            std::vector<Signal> channels{input};
            run(*runtime, channels, blocks, 0.6f, row.autoMatch);
            return channels[0];
        };
        const Signal whole = processWith({length});
        for (const auto& blocks : splits)
            EXPECT_EQ(processWith(blocks), whole) << row.host << "/" << row.model << " first block " << blocks[0];
    }
}

// ---------------------------------------------------------------------------------------------
// Blend

TEST(NamRuntimeBlend, IsClampedAndRampsOver20Milliseconds)
{
    // A silent model and a constant input show the blend directly: output = 1 - b.
    struct Row
    {
        float blend;
        double finalBlend;
    };
    const int steps = 882; // 20 ms at 44.1 kHz
    for (const Row& row : {Row{1.5f, 1.0}, Row{-0.2f, 0.0}, Row{0.25f, 0.25}})
    {
        auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1, 0.0f), 44100, 44100);
        std::vector<Signal> channels{Signal(2000, 1.0f)};
        run(*runtime, channels, {300}, row.blend, false);
        for (int t = kLatency; t < 2000; ++t)
            ASSERT_NEAR(channels[0][(size_t) t], 1.0 - rampedBlend(row.finalBlend, t, steps), 1e-4)
                << "blend " << row.blend << " frame " << t;
        EXPECT_EQ(channels[0][steps - 1], (float) (1.0 - row.finalBlend)); // the ramp ends on its target
    }
}

// ---------------------------------------------------------------------------------------------
// Loudness match

class NamRuntimeMatch : public ::testing::Test
{
protected:
    static constexpr double rate = 48000;

    void SetUp() override
    {
        auto m = std::make_unique<GainModel>(1, 1, 0.5f); // wet 6 dB below dry
        model = m.get();
        runtime = makeRuntime(std::move(m), rate, rate);
    }

    // Runs `seconds` of a 220 Hz sine (or silence) and returns the last output block.
    Signal play(double seconds, bool autoMatch, float amplitude = 0.5f)
    {
        Signal block(480);
        const int blocks = (int) (seconds * rate / 480);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 480; ++i, ++t)
                block[(size_t) i] = amplitude * (float) std::sin(2.0 * std::numbers::pi * 220.0 * t / rate);
            float* ptr[] = {block.data()};
            runtime->process(ptr, 1, 480, 1.0f, autoMatch);
        }
        return block;
    }

    GainModel* model = nullptr;
    std::unique_ptr<NamRuntime> runtime;
    long long t = 0;
};

TEST_F(NamRuntimeMatch, SettlesNearTheLevelDifferenceAndClampsAt4)
{
    const Signal last = play(3.0, true);
    EXPECT_NEAR(runtime->getMatchGain(), 2.0f, 2e-3);
    // Full wet, matched: the output is the input again (128 samples late).
    for (int i = 0; i < 480; ++i)
    {
        const long long g = t - 480 + i - kLatency;
        ASSERT_NEAR(last[(size_t) i], 0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * (double) g / rate), 2e-3);
    }

    model->gains[0] = 0.1f; // 20 dB below: past the clamp
    play(3.0, true);
    EXPECT_EQ(runtime->getMatchGain(), 4.0f);
}

TEST_F(NamRuntimeMatch, HoldsItsTargetThroughSilence)
{
    play(3.0, true);
    const float settled = runtime->getMatchGain();
    ASSERT_NEAR(settled, 2.0f, 2e-3);
    play(8.0, true, 0.0f); // both powers fall far below 1e-8
    EXPECT_NEAR(runtime->getMatchGain(), settled, 1e-4);

    // The input returns but the wet path stays silent: its power stays below 1e-8, so the
    // gain still holds instead of chasing an infinite ratio.
    model->gains[0] = 0.0f;
    play(2.0, true);
    EXPECT_NEAR(runtime->getMatchGain(), settled, 1e-4);
}

TEST_F(NamRuntimeMatch, SwitchingOffRampsBackToUnityOver100Milliseconds)
{
    play(3.0, true);
    const float from = runtime->getMatchGain();
    ASSERT_NEAR(from, 2.0f, 2e-3);

    Signal block(1, 0.1f);
    float* ptr[] = {block.data()};
    for (int k = 1; k < 4800; ++k)
    {
        runtime->process(ptr, 1, 1, 1.0f, false);
        ASSERT_NEAR(runtime->getMatchGain(), from + (1.0 - from) * k / 4800.0, 5e-4) << k;
    }
    runtime->process(ptr, 1, 1, 1.0f, false);
    EXPECT_EQ(runtime->getMatchGain(), 1.0f);
}

TEST_F(NamRuntimeMatch, NonFiniteInputDoesNotFreezeTheGain)
{
    for (float bad : {kNaN, kInf, -kInf, 1e30f})
    {
        SetUp();
        t = 0;
        play(3.0, true);
        ASSERT_NEAR(runtime->getMatchGain(), 2.0f, 2e-3);

        Signal block(64, 0.2f);
        block[10] = bad;
        float* ptr[] = {block.data()};
        runtime->process(ptr, 1, 64, 1.0f, true);
        play(0.01, true); // the bad frame passes the dry delay
        EXPECT_TRUE(std::isfinite(runtime->getMatchGain())) << bad;

        model->gains[0] = 1.0f; // the wet path now as loud as the dry one: the match must follow
        play(5.0, true);
        EXPECT_NEAR(runtime->getMatchGain(), 1.0f, 5e-3) << bad;
    }
}

// ---------------------------------------------------------------------------------------------
// Non-finite model output

TEST(NamRuntimeCleanUp, NonFiniteModelOutputIsZeroOnTheWetPath)
{
    const int length = 2000;
    const Signal input = noise(length, 4);
    auto runtime = makeRuntime(std::make_unique<FaultyModel>(), 48000, 48000);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {100}, 1.0f, false);
    for (int t = 0; t < length; ++t)
    {
        const int m = t - kLatency;
        const float expected = m < 0 || FaultyModel::faultAt(m) != 0.0f ? 0.0f : input[(size_t) m];
        ASSERT_EQ(channels[0][(size_t) t], expected) << "frame " << t;
    }

    // Resampled, a bad model sample reaches 32 taps of the output kernel: all of them are
    // cleaned, and nothing non-finite leaves the runtime.
    auto resampled = makeRuntime(std::make_unique<FaultyModel>(), 44100, 48000);
    channels = {input};
    run(*resampled, channels, {100}, 1.0f, true);
    for (float x : channels[0])
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(resampled->getMatchGain()));
}

// ---------------------------------------------------------------------------------------------
// Channel layouts

TEST(NamRuntimeChannels, MonoHostStereoModelGetsTheMeanOfBothOutputs)
{
    const int length = 1000;
    const Signal input = noise(length, 5);
    auto runtime = makeRuntime(std::make_unique<GainModel>(2, 2, 1.0f, 3.0f), 48000, 48000);
    std::vector<Signal> channels{input};
    run(*runtime, channels, {256}, 1.0f, false);
    for (int t = kLatency; t < length; ++t)
        ASSERT_NEAR(channels[0][(size_t) t], 2.0 * input[(size_t) (t - kLatency)], 1e-6) << t;
}

TEST(NamRuntimeChannels, StereoHostMonoModelMixesOneWetWithEachDry)
{
    const int length = 3000, steps = 960;
    const Signal left = noise(length, 6), right = noise(length, 7);
    for (RatePair rates : {RatePair{48000, 48000}, RatePair{48000, 44100}})
    {
        auto runtime = makeRuntime(std::make_unique<GainModel>(1, 1, 2.0f), rates.host, rates.model);
        std::vector<Signal> channels{left, right};
        run(*runtime, channels, {200}, 0.5f, false);
        for (int t = kLatency; t < length; ++t)
        {
            const double b = rampedBlend(0.5, t, steps);
            const size_t i = (size_t) t, d = (size_t) (t - kLatency);
            // The wet part is the same on both sides: the difference is the dry difference.
            ASSERT_NEAR(channels[0][i] - channels[1][i], (1.0 - b) * (left[d] - right[d]), 1e-4) << t;
            if (rates.host == rates.model)
            {
                ASSERT_NEAR(channels[0][i], (1.0 - b) * left[d] + b * 2.0 * left[d], 1e-4) << t;
            }
        }
    }
}

TEST(NamRuntimeChannels, StereoModelKeepsTheChannelsApart)
{
    const int length = 1000;
    const Signal left = noise(length, 8), right = noise(length, 9);
    auto runtime = makeRuntime(std::make_unique<GainModel>(2, 2, 1.0f, -1.0f), 48000, 48000);
    std::vector<Signal> channels{left, right};
    run(*runtime, channels, {256}, 1.0f, false);
    for (int t = kLatency; t < length; ++t)
    {
        ASSERT_EQ(channels[0][(size_t) t], left[(size_t) (t - kLatency)]);
        ASSERT_EQ(channels[1][(size_t) t], -right[(size_t) (t - kLatency)]);
    }
}

// ---------------------------------------------------------------------------------------------
// Skipped model sound: the path around the model alone, as tools measure it.

// Against a pass-through model (unit gains) the skipped runtime must give the same output bit
// for bit, whatever the layout and rates: both conversions, the alignment, the blend and
// auto-match all still run. The model with sound is given gains far from 1, so any of its output
// that leaks in, or a channel taken from the wrong input, shows.
TEST(NamRuntimeSkippedSound, OutputIsThatOfAPassThroughModel)
{
    struct Row
    {
        int modelIn, modelOut, hostChannels;
        double host, model;
    };
    const Row rows[]{
        {1, 1, 2, 48000, 48000}, {1, 1, 1, 44100, 48000}, {2, 2, 2, 48000, 48000}, {2, 2, 2, 96000, 44100},
        {1, 2, 2, 44100, 48000}, {1, 2, 1, 48000, 48000}, {2, 1, 2, 48000, 44100}, {2, 1, 1, 32000, 192000},
    };
    const int length = 6000;
    const Signal left = noise(length, 21), right = noise(length, 22, 0.2f);
    for (const Row& row : rows)
    {
        auto withSound = std::make_unique<GainModel>(row.modelIn, row.modelOut, -2.0f, 3.0f);
        auto passThrough = std::make_unique<GainModel>(row.modelIn, row.modelOut, 1.0f, 1.0f);
        const GainModel* soundProbe = withSound.get();
        const GainModel* passProbe = passThrough.get();
        auto skipped = makeRuntime(std::move(withSound), row.host, row.model);
        auto reference = makeRuntime(std::move(passThrough), row.host, row.model);
        skipped->skipModelSound(true);

        std::vector<Signal> a{left}, b{left};
        if (row.hostChannels == 2)
        {
            a.push_back(right);
            b.push_back(right);
        }
        run(*skipped, a, {1, 127, 300}, 0.7f, true);
        run(*reference, b, {1, 127, 300}, 0.7f, true);

        const auto where = std::to_string(row.modelIn) + "x" + std::to_string(row.modelOut) + " model, " +
                           std::to_string(row.hostChannels) + " host channels, " + std::to_string((int) row.host) +
                           "/" + std::to_string((int) row.model);
        for (size_t ch = 0; ch < a.size(); ++ch)
        {
            const auto firstDifference = std::mismatch(a[ch].begin(), a[ch].end(), b[ch].begin()).first;
            EXPECT_EQ(firstDifference - a[ch].begin(), length)
                << where << ", channel " << ch << ": first differing frame";
        }
        EXPECT_EQ(skipped->getMatchGain(), reference->getMatchGain()) << where;
        // The model is still fed every frame.
        EXPECT_EQ(soundProbe->framesSeen, passProbe->framesSeen) << where;
    }
}

// The model runs on while its sound is skipped, so when the sound comes back it is the sound of
// a model that heard everything; the frames already aligned when the switch moves keep theirs.
TEST(NamRuntimeSkippedSound, TheSoundComesBackFromAModelThatHeardEverything)
{
    const int length = 3000, switchAt = 1000, block = 100;
    const Signal input = noise(length, 23);

    auto reference = makeRuntime(std::make_unique<MemoryModel>(), 48000, 48000);
    std::vector<Signal> expected{input};
    run(*reference, expected, {block}, 1.0f, false);

    auto runtime = makeRuntime(std::make_unique<MemoryModel>(), 48000, 48000);
    Signal output = input;
    for (int offset = 0; offset < length; offset += block)
    {
        runtime->skipModelSound(offset < switchAt);
        float* ptr[] = {output.data() + offset};
        runtime->process(ptr, 1, block, 1.0f, false);
    }

    for (int t = 0; t < switchAt + kLatency; ++t)
        ASSERT_EQ(output[(size_t) t], t < kLatency ? 0.0f : input[(size_t) (t - kLatency)]) << "frame " << t;
    for (int t = switchAt + kLatency; t < length; ++t)
        ASSERT_EQ(output[(size_t) t], expected[0][(size_t) t]) << "frame " << t;
}

// ---------------------------------------------------------------------------------------------
// Real-time safety

TEST(NamRuntimeRealTime, ProcessAllocatesAndFreesNothing)
{
    for (RatePair rates :
         {RatePair{48000, 48000}, RatePair{44100, 48000}, RatePair{32000, 192000}, RatePair{192000, 32000}})
    {
        auto runtime = makeRuntime(std::make_unique<GainModel>(2, 2, 0.5f, 0.7f), rates.host, rates.model);
        Signal left = noise(4096, 10), right = noise(4096, 11);
        left[100] = kNaN;
        float* ptr[] = {left.data(), right.data()};

        orvel::test::ScopedAllocationCounter counter;
        for (int n : {1, 127, 128, 129, 300, 1000, 0, -3, 4096})
        {
            runtime->process(ptr, 2, n, 0.7f, true);
            runtime->process(ptr, 1, n, 0.3f, false);
        }
        EXPECT_EQ(counter.allocations(), 0) << rates.host << "/" << rates.model;
        EXPECT_EQ(counter.frees(), 0) << rates.host << "/" << rates.model;
    }
}

// ---------------------------------------------------------------------------------------------
// End to end: a Linear model read from a file through the loader.

TEST(NamRuntimeEndToEnd, LinearModelFromAFileMatchesTheReference)
{
    const std::vector<double> taps{0.5, -0.25, 0.125, 0.0625};
    const double bias = 0.01;
    const orvel::test::TempModelFile file(nlohmann::json{{"version", "0.5.4"},
                                                         {"architecture", "Linear"},
                                                         {"config", {{"receptive_field", 4}, {"bias", true}}},
                                                         {"weights", {0.5, -0.25, 0.125, 0.0625, 0.01}},
                                                         {"sample_rate", 48000}});
    auto fir = [&](const std::vector<double>& u)
    {
        std::vector<double> y(u.size(), bias);
        for (size_t n = 0; n < u.size(); ++n)
            for (size_t k = 0; k < taps.size() && k <= n; ++k)
                y[n] += taps[k] * u[n - k];
        return y;
    };

    const int length = 6000;
    const Signal input = noise(length, 13);
    for (double host : {48000.0, 44100.0, 96000.0})
    {
        nam::ModelData data;
        auto model = nam::createModelFromFile(file.path(), data);
        ASSERT_EQ(data.sampleRate, 48000.0);
        auto runtime = makeRuntime(std::move(model), host, data.sampleRate);

        const std::vector<double> expected = referenceWetPath(input, host, data.sampleRate, fir);
        std::vector<Signal> channels{input};
        run(*runtime, channels, {256}, 1.0f, false);
        double worst = 0.0;
        for (int t = 0; t < length; ++t)
            worst = std::max(worst, std::abs(channels[0][(size_t) t] - expected[(size_t) t]));
        EXPECT_LT(worst, 1e-6) << "host " << host;
    }
}
