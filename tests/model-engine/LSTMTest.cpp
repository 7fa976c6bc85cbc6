/*
 * Checks the LSTM model from its JSON config through to its audio output. The tests cover parsing
 * and range checks on the sizes, and weight-count checks that run before any weight is read. They
 * work one step out by hand, then compare against a double-precision reference (LSTMReference,
 * stepped one frame at a time) on the same random weights. Further tests require the output not to
 * change with block size or in-place buffers, process() to allocate nothing, and warm-up on reset
 * to match feeding half a second of silence. Every model comes from build(), which fills an
 * LSTMConfig from a Sizes row and calls create().
 */
#include "lstm/LSTM.h"

#include "AllocationCounter.h"
#include "LSTMReference.h"
#include "ModelTestHelpers.h"
#include "lstm/LSTMConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;

using orvel::test::errorOf;
using orvel::test::LSTMReference;
using orvel::test::processInBlocks;
using orvel::test::randomValues;
using Sizes = orvel::test::LSTMSizes;
using orvel::test::weightCount;

// Sizes fields go in order (layers, inputSize, hidden, inChannels, outChannels), so {1, 1, 2, 1,
// 1} is one layer, input size 1 and hidden size 2. Range and weight-count errors surface from
// create(), which is why the weight tests wrap whole calls to build in errorOf.
std::unique_ptr<nam::DSP> build(const Sizes& s, std::vector<float> weights, double rate = 48000.0)
{
    nam::lstm::LSTMConfig config;
    config.numLayers = s.layers;
    config.inputSize = s.inputSize;
    config.hiddenSize = s.hidden;
    config.inChannels = s.inChannels;
    config.outChannels = s.outChannels;
    return config.create(std::move(weights), rate);
}

// A guitar-like test signal: decaying partials plus some noise, per channel.
std::vector<std::vector<float>> testSignal(int channels, int frames, unsigned seed)
{
    // A fixed seed makes each signal, and so each comparison, repeatable run to run.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<std::vector<float>> x((size_t) channels, std::vector<float>((size_t) frames));
    // Channel c oscillates at 0.031 × (c + 1) radians per sample, so the channels differ. The
    // envelope has a 3000-sample time constant: at t = 3000 the sine amplitude is 0.8 / e ≈ 0.29,
    // while the noise keeps a 0.05 standard deviation throughout.
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < frames; ++t)
            x[(size_t) c][(size_t) t] =
                0.8f * std::sin(0.031f * (float) t * (float) (c + 1)) * std::exp(-t / 3000.0f) + noise(rng);
    return x;
}
} // namespace

TEST(LSTMConfigParsing, ReadsSizesAndDefaultsChannelsToOne)
{
    auto base = nam::lstm::parseConfig(json{{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 8}}, 48000.0);
    auto* c = dynamic_cast<nam::lstm::LSTMConfig*>(base.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->numLayers, 2);
    EXPECT_EQ(c->inputSize, 1);
    EXPECT_EQ(c->hiddenSize, 8);
    EXPECT_EQ(c->inChannels, 1);
    EXPECT_EQ(c->outChannels, 1);

    // A sample rate of -1 is still accepted by the parser; the rate only shapes the warm-up count
    // tested further down.
    auto stereo = nam::lstm::parseConfig(
        json{{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 4}, {"in_channels", 2}, {"out_channels", 2}}, -1.0);
    auto* s = dynamic_cast<nam::lstm::LSTMConfig*>(stereo.get());
    EXPECT_EQ(s->inChannels, 2);
    EXPECT_EQ(s->outChannels, 2);
}

TEST(LSTMConfigParsing, RefusesMissingMistypedAndOutOfRangeKeys)
{
    const json good = {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}};
    struct Row
    {
        json config;
        std::string text;
    };
    // with and without each change one key of a config that otherwise parses, so every row
    // isolates a single fault.
    auto with = [&](const char* key, json value)
    {
        json j = good;
        j[key] = value;
        return j;
    };
    auto without = [&](const char* key)
    {
        json j = good;
        j.erase(key);
        return j;
    };
    // The type errors pass through with the JSON library's own text. Integers are checked against
    // the int range before narrowing: 4294967298 is 2^32 + 2, which a plain 32-bit truncation
    // would read as 2. Whole-number doubles are accepted, but 2.5 is refused.
    const Row rows[] = {
        {without("num_layers"), "LSTM config is missing \"num_layers\"."},
        {without("input_size"), "LSTM config is missing \"input_size\"."},
        {without("hidden_size"), "LSTM config is missing \"hidden_size\"."},
        {with("hidden_size", "8"), "[json.exception.type_error.302] type must be number, but is string"},
        {with("out_channels", nullptr), "[json.exception.type_error.302] type must be number, but is null"},
        {with("hidden_size", 4294967298LL),
         "LSTM hidden_size is 4294967298; it must be from -2147483648 to 2147483647."},
        {with("num_layers", 1e300), "LSTM num_layers is out of range: 1e+300."},
        {with("in_channels", -5000000000LL),
         "LSTM in_channels is -5000000000; it must be from -2147483648 to 2147483647."},
        {json::array({1, 2}),
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {with("hidden_size", 2.5), "LSTM hidden_size must be a whole number, not 2.5."},
    };
    // errorOf runs the call, and the text it reports must match the row's exactly.
    for (const auto& row : rows)
        EXPECT_EQ(errorOf([&] { nam::lstm::parseConfig(row.config, 48000.0); }), row.text) << row.config.dump();
}

TEST(LSTMWeights, CountIsCheckedBeforeAnythingIsRead)
{
    struct Row
    {
        Sizes sizes;
        long long given;
        std::string text; // empty: loads
    };
    // Per layer the count is 4H(in + H) gate weights plus 4H biases plus H initial hidden and H
    // initial cell values; the head adds H × out + out. For {1, 1, 2, 1, 1} that is 24 + 8 + 2 + 2
    // + 3 = 39.
    const Row rows[] = {
        {{1, 1, 2, 1, 1}, 39, ""},
        {{1, 1, 2, 1, 1}, 40, ""}, // the value after the head bias is ignored
        {{1, 1, 2, 1, 1}, 38, "LSTM: the weight list holds 38 values, but the configuration needs 39"},
        {{1, 1, 2, 1, 1}, 0, "LSTM: the weight list holds 0 values, but the configuration needs 39"},
        {{2, 1, 3, 1, 2}, 164, ""}, // (4*3*4 + 18) + (4*3*6 + 18) + 2*4
        {{2, 1, 3, 1, 2}, 163, "LSTM: the weight list holds 163 values, but the configuration needs 164"},
        {{0, 1, 4, 1, 1}, 5, ""}, // no layers: the head is still read
        {{0, 1, 4, 1, 1}, 4, "LSTM: the weight list holds 4 values, but the configuration needs 5"},
        {{-1, 1, 2, 1, 1}, 100, "LSTM num_layers is -1; it must be from 0 to 1024."},
        {{1, -1, 2, 1, 1}, 100, "LSTM input_size is -1; it must be from 0 to 65536."},
        {{1, 1, 70000, 1, 1}, 100, "LSTM hidden_size is 70000; it must be from 0 to 65536."},
        {{1, 1, 2, 0, 1}, 100, "Channel counts must be positive"},
        {{1, 1, 2, 1025, 1}, 100, "LSTM in_channels is 1025; it must be from 1 to 1024."},
        {{1, 1, 2, 1, 1025}, 100, "LSTM out_channels is 1025; it must be from 1 to 1024."},
        {{1, 1, 2, 1, 0}, 100, "Channel counts must be positive"},
        // Sizes whose count overflows 32 bits and would allocate gigabytes: refused, not read.
        {{1024, 65536, 65536, 1, 1},
         100,
         "LSTM: the weight list holds 100 values, but the configuration needs " +
             std::to_string(weightCount({1024, 65536, 65536, 1, 1}))},
        {{3, 1, 40000, 1, 1},
         1000,
         "LSTM: the weight list holds 1000 values, but the configuration needs " +
             std::to_string(weightCount({3, 1, 40000, 1, 1}))},
    };
    for (const auto& row : rows)
    {
        const auto& s = row.sizes;
        if (row.text.empty())
        {
            // Loading rows give at least the needed count, so min(given, needed) must equal the
            // needed count; this catches a row written with too few values.
            EXPECT_EQ(weightCount(s), std::min(row.given, weightCount(s)));
            // A surplus beyond the needed count is accepted, as in the 40-value row.
            auto model = build(s, std::vector<float>((size_t) row.given, 0.1f));
            EXPECT_EQ(model->getInputChannels(), s.inChannels);
            EXPECT_EQ(model->getOutputChannels(), s.outChannels);
        }
        else
        {
            // Among the refusing rows, a zero channel count gets its own message, ahead of the
            // numeric range message used for 1025.
            EXPECT_EQ(errorOf([&] { build(s, std::vector<float>((size_t) row.given, 0.1f)); }), row.text)
                << s.layers << "/" << s.inputSize << "/" << s.hidden;
        }
    }
}

// One layer, input size 1, hidden size 1, one output, worked through by hand.
TEST(LSTMStep, OneStepMatchesTheGateEquations)
{
    // W rows (i, f, g, o) over (x, h0), then b, h0, c0, head weight, head bias.
    const std::vector<float> w = {0.5f,  -0.25f, 0.3f, 0.2f,  -0.4f, 0.8f, 1.0f, 0.1f, // W
                                  0.1f,  0.2f,   0.0f, -0.1f,                          // b
                                  0.4f,                                                // h0
                                  -0.3f,                                               // c0
                                  2.0f,  0.5f};                                        // head
    // All sizes are one, so the 16 values above are exactly the 8 + 4 + 1 + 1 + 2 the layout
    // needs. Each gate's pair of weights is (x weight, h0 weight).
    auto model = build({1, 1, 1, 1, 1}, w, -1.0);
    float x = 0.7f, y = 0.0f;
    float* in[] = {&x};
    float* out[] = {&y};
    model->process(in, out, 1);

    // p = W (x, h0) + b
    const double pi = 0.5 * 0.7 - 0.25 * 0.4 + 0.1; // 0.35
    const double pf = 0.3 * 0.7 + 0.2 * 0.4 + 0.2;  // 0.49
    const double pg = -0.4 * 0.7 + 0.8 * 0.4 + 0.0; // 0.04
    const double po = 1.0 * 0.7 + 0.1 * 0.4 - 0.1;  // 0.64
    auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    // With pi = 0.35, pg = 0.04 and pf = 0.49: sig(0.35) × tanh(0.04) ≈ 0.5866 × 0.0400 ≈ 0.0235,
    // and sig(0.49) × -0.3 ≈ -0.1860. Their sum gives c1 ≈ -0.1626, with the input gate scaling
    // the candidate and the forget gate scaling c0.
    const double c1 = sig(pi) * std::tanh(pg) + sig(pf) * -0.3;
    const double h1 = sig(po) * std::tanh(c1);
    // 1e-6 leaves room for single-precision rounding in the model against the double reference.
    EXPECT_NEAR(y, 2.0 * h1 + 0.5, 1e-6);
    EXPECT_NEAR(2.0 * h1 + 0.5, 0.28896, 1e-4); // c1 = -0.16258, h1 = -0.10552, worked on paper
}

TEST(LSTMProcess, MatchesDoublePrecisionReference)
{
    // The last two rows cover mismatched input_size and in_channels in both directions.
    const Sizes cases[] = {
        {1, 1, 16, 1, 1}, {2, 1, 8, 1, 1}, {3, 2, 5, 2, 2}, // stereo in and out
        {1, 3, 4, 2, 1}, // input_size above in_channels: the unfilled entry stays zero
        {1, 1, 4, 2, 3}, // in_channels above input_size: the second channel is ignored
    };
    // The seed advances per case, so every case runs on different weights.
    unsigned seed = 1;
    for (const auto& s : cases)
    {
        const auto w = randomValues((size_t) weightCount(s), seed++, 0.6f);
        auto model = build(s, w);
        LSTMReference ref(s, w);
        const auto x = testSignal(s.inChannels, 3000, seed);
        const auto y = processInBlocks(*model, x, 64);
        double worst = 0.0;
        for (size_t t = 0; t < x[0].size(); ++t)
        {
            std::vector<double> frame;
            for (const auto& ch : x)
                frame.push_back(ch[t]);
            // The reference takes every input channel of a frame as doubles and returns one value
            // per output channel, each compared with the model's output at that frame.
            const auto r = ref.step(frame);
            for (size_t o = 0; o < r.size(); ++o)
                worst = std::max(worst, std::abs(r[o] - (double) y[o][t]));
        }
        EXPECT_LT(worst, 2e-5) << s.layers << " layers, hidden " << s.hidden;
    }
}

TEST(LSTMProcess, WithoutLayersCopiesCommonChannelsAndClearsTheRest)
{
    // Twelve values are the head alone (3 × 3 + 3). Because the outputs must equal the inputs
    // exactly, the 0.7 head weights must not be applied when there are no layers.
    auto model = build({0, 2, 3, 2, 3}, std::vector<float>(3 * 4, 0.7f));
    const auto x = testSignal(2, 50, 4);
    const auto y = processInBlocks(*model, x, 50);
    EXPECT_EQ(y[0], x[0]);
    EXPECT_EQ(y[1], x[1]);
    EXPECT_EQ(y[2], std::vector<float>(50, 0.0f));
}

TEST(LSTMProcess, BlockSizeDoesNotChangeTheOutput)
{
    const Sizes s{2, 1, 12, 1, 1};
    const auto w = randomValues((size_t) weightCount(s), 7, 0.6f);
    const auto x = testSignal(1, 4096, 9);
    auto a = build(s, w);
    auto b = build(s, w);
    // Both models get the same maximum block size so that only the call pattern differs. 1e-6
    // rather than equality allows for rounding that may vary with how frames are grouped.
    a->setMaxBlockSize(1024);
    b->setMaxBlockSize(1024);
    const auto ya = processInBlocks(*a, x, 1);
    const auto yb = processInBlocks(*b, x, 1024);
    for (size_t t = 0; t < ya[0].size(); ++t)
        ASSERT_NEAR(ya[0][t], yb[0][t], 1e-6f) << t;
}

TEST(LSTMProcess, InPlaceBuffersGiveTheSameOutput)
{
    const Sizes s{1, 2, 6, 2, 2};
    const auto w = randomValues((size_t) weightCount(s), 3, 0.6f);
    auto x = testSignal(2, 256, 5);
    auto a = build(s, w);
    auto b = build(s, w);
    const auto expected = processInBlocks(*a, x, 128);
    float* io[] = {x[0].data(), x[1].data()};
    // io is both input and output, so each block overwrites its own input. The zero-frame call
    // between the halves must leave state and buffers as they were.
    b->process(io, io, 128);
    b->process(io + 0, io + 0, 0);
    float* io2[] = {x[0].data() + 128, x[1].data() + 128};
    b->process(io2, io2, 128);
    // Exact equality: in-place processing may not change even the last bit.
    EXPECT_EQ(x, expected);
}

TEST(LSTMProcess, AllocatesNothing)
{
    for (const Sizes& s : {Sizes{1, 1, 16, 1, 1}, Sizes{2, 2, 8, 2, 2}, Sizes{0, 1, 4, 1, 2}})
    {
        auto model = build(s, randomValues((size_t) weightCount(s), 11, 0.6f));
        // Warm-up is turned off so reset() only prepares state for 1024-frame blocks. The counted
        // blocks (1, 128, 1024, 7) all fit within that size.
        model->setWarmUpOnReset(false);
        model->reset(48000.0, 1024);
        auto x = testSignal(s.inChannels, 1024, 2);
        std::vector<std::vector<float>> y((size_t) s.outChannels, std::vector<float>(1024));
        std::vector<float*> in, out;
        for (auto& c : x)
            in.push_back(c.data());
        for (auto& c : y)
            out.push_back(c.data());
        orvel::test::ScopedAllocationCounter counter;
        for (int n : {1, 128, 1024, 7})
            model->process(in.data(), out.data(), n);
        EXPECT_EQ(counter.allocations(), 0) << s.layers << "/" << s.hidden;
        EXPECT_EQ(counter.frees(), 0);
    }
}

TEST(LSTMWarmUp, CountIsHalfASecondAtTheModelRate)
{
    struct Row
    {
        double rate;
        int count;
    };
    // The count is rate / 2 floored, so 96001 gives 48000. Rates at or below 2, including 0, -1
    // and NaN, give at least 1 sample, and an overflowing rate stops at INT_MAX.
    const Row rows[] = {{48000.0, 24000}, {44100.0, 22050}, {96001.0, 48000}, {-1.0, 1},
                        {1.9, 1},         {0.0, 1},         {1e300, INT_MAX}, {std::nan(""), 1}};
    for (const auto& row : rows)
    {
        // 39 values fit the {1, 1, 2, 1, 1} sizes, as worked out in the weight-count rows.
        auto model = build({1, 1, 2, 1, 1}, std::vector<float>(39, 0.1f), row.rate);
        EXPECT_EQ(model->getWarmUpSampleCount(), row.count) << row.rate;
    }
}

TEST(LSTMWarmUp, ResetWarmsUpFromTheCurrentStateNeverTheStoredOne)
{
    const Sizes s{1, 1, 6, 1, 1};
    const auto w = randomValues((size_t) weightCount(s), 21, 0.6f);
    const auto x = testSignal(1, 600, 22);
    const std::vector<std::vector<float>> first{std::vector<float>(x[0].begin(), x[0].begin() + 300)};
    const std::vector<std::vector<float>> second{std::vector<float>(x[0].begin() + 300, x[0].end())};

    // Flag off: a reset between two blocks changes nothing.
    auto plain = build(s, w);
    auto withReset = build(s, w);
    plain->setWarmUpOnReset(false);
    withReset->setWarmUpOnReset(false);
    processInBlocks(*plain, first, 300);
    processInBlocks(*withReset, first, 300);
    withReset->reset(48000.0, 1024);
    // Both models start from the same state after the first 300 frames, so identical output proves
    // the reset neither cleared nor restored the stored initial state.
    EXPECT_EQ(processInBlocks(*withReset, second, 300), processInBlocks(*plain, second, 300));

    // Flag on: the reset runs 24000 samples of silence from where the state was.
    auto warmed = build(s, w);
    auto reference = build(s, w);
    processInBlocks(*warmed, first, 300);
    processInBlocks(*reference, first, 300);
    // The reference feeds its silence in 1000-frame blocks, matching the block size passed to this
    // reset, so an exact comparison of the two paths is meaningful.
    warmed->reset(48000.0, 1000);
    const std::vector<std::vector<float>> silence{std::vector<float>(24000, 0.0f)};
    processInBlocks(*reference, silence, 1000);
    EXPECT_EQ(processInBlocks(*warmed, second, 300), processInBlocks(*reference, second, 300));
}
