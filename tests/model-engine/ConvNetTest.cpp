/*
 * Checks a ConvNet model that parseConfig builds from a JSON config and create fills from a flat
 * list of weights. ConvNetShape supplies the config and the expected weight count. randomWeights
 * draws weights and makes the batch-norm variances and epsilons positive. testSignal builds a sine
 * wave with noise for each channel. Outputs are compared with a double-precision reference, with a
 * hand-worked example, with runs in different block sizes, with an equivalent net without batch
 * norm, and with warm-up done by processing silence. The tests also cover the exact weight count,
 * the config error messages, the warm-up and history sizes, and processing without allocation.
 */
#include "convnet/ConvNet.h"

#include "AllocationCounter.h"
#include "ConvNetReference.h"
#include "ModelTestHelpers.h"
#include "convnet/ConvNetConfig.h"

#include <algorithm>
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

using Net = orvel::test::ConvNetShape;
using orvel::test::convNetReference;
using orvel::test::errorOf;
using orvel::test::processInBlocks;
using orvel::test::randomValues;

std::unique_ptr<nam::DSP> build(const Net& net, std::vector<float> weights, double rate = 48000.0)
{
    // The same rate goes to parseConfig and to create, and create takes ownership of the moved
    // weights.
    return nam::convnet::parseConfig(net.config(), rate)->create(std::move(weights), rate);
}

std::vector<float> randomWeights(const Net& net, unsigned seed)
{
    // The 0.7 factor scales the random draws. The result is deterministic for a given seed.
    auto w = randomValues((size_t) net.weightCount(), seed, 0.7f);
    if (net.batchnorm) // keep the running variances and epsilons positive
    {
        size_t pos = 0;
        for (size_t i = 0; i < net.dilations.size(); ++i)
        {
            const int cin = i == 0 ? net.in : net.channels;
            // Each block starts with 2 × channels × cin / groups conv weights. For 4 channels, one
            // input and one group that is 8, so this net's first variances sit at positions 12 to
            // 15 and its epsilon at 8 + 16 = 24.
            pos += (size_t) (2 * net.channels * cin / net.groups);
            for (int c = 0; c < net.channels; ++c)
                w[pos + (size_t) (net.channels + c)] = 0.2f + std::abs(w[pos + (size_t) (net.channels + c)]);
            pos += (size_t) (4 * net.channels);
            // Four values per channel are skipped, which leaves pos on the block's epsilon.
            w[pos] = 1e-3f;
            ++pos;
        }
    }
    return w;
}

std::vector<std::vector<float>> testSignal(int channels, int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<std::vector<float>> x((size_t) channels, std::vector<float>((size_t) frames));
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < frames; ++t)
            x[(size_t) c][(size_t) t] = 0.7f * std::sin(0.02f * (float) t * (float) (c + 1)) + noise(rng);
    return x;
}

const std::string kCountText = "Didn't touch all the weights when initializing ConvNet";
} // namespace

TEST(ConvNetWeights, CountMustMatchExactly)
{
    // Without batch norm, block 1 has 2 × 4 × 1 + 4 bias = 12 weights and block 2 has 2 × 4 × 4 +
    // 4 = 36. With the head's 5, the total is 53.
    const Net plain{4, {1, 2}, false, "Tanh"};
    // With batch norm, each block drops its conv bias and adds 4 × 4 + 1 = 17 values: 8 + 17 + 32
    // + 17 + 5 = 79.
    const Net normed{4, {1, 2}, true, "Tanh"};
    const Net depthwise{4, {1, 2, 4}, false, "ReLU", 4, 4, 1};
    struct Row
    {
        Net net;
        long long given;
        std::string text;
    };
    // The depthwise net has three blocks of 8 taps and 4 biases each, plus 5 for the head: 41 in
    // all. The rows one above and one below that count are both refused.
    const Row rows[] = {
        {plain, 53, "(no exception)"},  {plain, 52, kCountText},
        {plain, 54, kCountText},        {plain, 0, kCountText},
        {normed, 79, "(no exception)"}, {normed, 78, kCountText},
        {normed, 80, kCountText},       {depthwise, 4 * 2 + 4 + 4 * 2 + 4 + 4 * 2 + 4 + 5, "(no exception)"},
        {depthwise, 40, kCountText},    {depthwise, 42, kCountText},
    };
    for (const auto& row : rows)
        EXPECT_EQ(errorOf([&] { build(row.net, std::vector<float>((size_t) row.given, 0.1f)); }), row.text)
            << row.net.config().dump() << " with " << row.given;
    EXPECT_EQ(plain.weightCount(), 53);
    EXPECT_EQ(normed.weightCount(), 79);
}

TEST(ConvNetConfigChecks, RefusesBadConfigurations)
{
    const Net good{4, {1, 2}, false, "Tanh"};
    // with and without edit a copy of the good config, so each row differs from it in one key
    // only.
    auto with = [&](const char* key, json value)
    {
        json j = good.config();
        j[key] = value;
        return j;
    };
    auto without = [&](const char* key)
    {
        json j = good.config();
        j.erase(key);
        return j;
    };
    struct Row
    {
        json config;
        std::string text;
    };
    // Groups of 3 with in_channels 1 fail the input check first. Setting in_channels to 3 moves
    // the failure to the output check.
    const Row rows[] = {
        {with("groups", 3), "in_channels (1) must be divisible by numGroups (3)"},
        {[&]
         {
             json j = with("groups", 3);
             j["in_channels"] = 3;
             return j;
         }(),
         "out_channels (4) must be divisible by numGroups (3)"},
        {with("dilations", "1,2"), "[json.exception.type_error.302] type must be array, but is string"},
        {with("activation", "tanh"), "Unknown activation type: tanh"},
        {with("activation", 3), "Invalid activation config: expected string or object"},
        {with("channels", 0), "ConvNet channels is 0; it must be from 1 to 1024."},
        {with("channels", 1025), "ConvNet channels is 1025; it must be from 1 to 1024."},
        {with("groups", 0), "ConvNet groups is 0; it must be from 1 to 1024."},
        {with("dilations", json::array()), "ConvNet dilations must not be empty."},
        {with("dilations", {1, 0}), "ConvNet dilation is 0; it must be from 1 to 1048576."},
        {with("dilations", {1, 1048577}), "ConvNet dilation is 1048577; it must be from 1 to 1048576."},
        {with("dilations", {1, 2.5}), "ConvNet dilation must be a whole number, not 2.5."},
        {with("in_channels", 0), "Channel counts must be positive"},
        {with("channels", 4294967300LL), "ConvNet channels is 4294967300; it must be from -2147483648 to 2147483647."},
        {without("channels"), "ConvNet config is missing \"channels\"."},
        {without("dilations"), "ConvNet config is missing \"dilations\"."},
        {without("batchnorm"), "ConvNet config is missing \"batchnorm\"."},
        {without("activation"), "ConvNet config is missing \"activation\"."},
        {with("batchnorm", 1), "[json.exception.type_error.302] type must be boolean, but is number"},
        // Sizes that would allocate gigabytes are refused before anything is sized from them.
        {[&]
         {
             json j = with("channels", 1000);
             j["dilations"] = {1, 1048576};
             return j;
         }(),
         "ConvNet needs more than 67108864 values of weights and history; it is refused."},
        {with("channels", 1000), kCountText},
    };
    // Every row is given 53 weights, which matches only the good config. Rows that get past
    // parsing therefore fail on the count.
    for (const auto& row : rows)
        EXPECT_EQ(
            errorOf([&]
                    { nam::convnet::parseConfig(row.config, 48000.0)->create(std::vector<float>(53, 0.1f), 48000.0); }),
            row.text)
            << row.config.dump();
}

TEST(ConvNetWarmUp, CountIsOnePlusTheDilationsAndHistoryTheLargest)
{
    const Net net{2, {1, 2, 4, 8}, false, "Tanh"};
    auto model = build(net, randomWeights(net, 1));
    auto* convnet = dynamic_cast<nam::convnet::ConvNet*>(model.get());
    ASSERT_NE(convnet, nullptr);
    // The history equals the largest dilation, 8.
    EXPECT_EQ(convnet->getReceptiveField(), 8);
    // Warm-up is 1 + 1 + 2 + 4 + 8 = 16 samples.
    EXPECT_EQ(model->getWarmUpSampleCount(), 16);
}

// One channel, dilation 2, ReLU, worked through by hand for a short input.
TEST(ConvNetProcess, OneBlockByHand)
{
    const Net net{1, {2}, false, "ReLU"};
    // taps (a: two frames back, b: current), conv bias, head weight, head bias
    const std::vector<float> w = {0.5f, 2.0f, -0.25f, 3.0f, 0.1f};
    auto model = build(net, w);
    // With warm-up off, the history starts at zero, which the hand-worked values assume.
    model->setWarmUpOnReset(false);
    model->reset(48000.0, 8);
    const std::vector<std::vector<float>> x{{1.0f, 0.0f, 0.0f, -1.0f, 0.5f}};
    // For example, at t = 0: 2 × 1 + 0.5 × 0 - 0.25 = 1.75, ReLU keeps it, and 3 × 1.75 + 0.1 =
    // 5.35.
    const auto y = processInBlocks(*model, x, 5);
    // conv: 2 x[t] + 0.5 x[t-2] - 0.25 -> 1.75, -0.25, 0.25, -2.25, 0.75; ReLU; then 3 v + 0.1
    const std::vector<float> expected = {5.35f, 0.1f, 0.85f, 0.1f, 2.35f};
    for (size_t t = 0; t < expected.size(); ++t)
        EXPECT_NEAR(y[0][t], expected[t], 1e-6f) << t;
}

TEST(ConvNetProcess, MatchesDoublePrecisionReference)
{
    const Net cases[] = {
        {4, {1, 2, 4, 8}, false, "Tanh"},          {4, {1, 3, 9}, true, "ReLU"},
        {6, {1, 2, 4}, false, "Sigmoid", 2, 2, 2}, // grouped, stereo
        {4, {2, 5}, true, "Hardtanh", 4, 4, 1},    // depthwise blocks
        {3, {16, 1}, false, "Tanh", 1, 1, 3},
    };
    unsigned seed = 10;
    for (const auto& net : cases)
    {
        const auto w = randomWeights(net, seed++);
        auto model = build(net, w);
        model->setWarmUpOnReset(false);
        model->reset(48000.0, 256);
        const auto x = testSignal(net.in, 2000, seed);
        // 2000 frames in blocks of 256 end with a block of 2000 - 7 × 256 = 208 frames.
        const auto y = processInBlocks(*model, x, 256);
        const auto r = convNetReference(net, w, x);
        double worst = 0.0;
        for (size_t o = 0; o < r.size(); ++o)
            for (size_t t = 0; t < r[o].size(); ++t)
                worst = std::max(worst, std::abs(r[o][t] - (double) y[o][t]));
        // worst is the largest difference over every output channel and frame.
        EXPECT_LT(worst, 2e-5) << net.config().dump();
    }
}

TEST(ConvNetProcess, NeutralBatchNormLeavesItsChannelUnchanged)
{
    const Net withBn{2, {1, 4}, true, "Tanh"}, withoutBn{2, {1, 4}, false, "Tanh"};
    std::vector<float> a, b;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (size_t blk = 0; blk < 2; ++blk)
    {
        // The first block's conv has 2 × 2 × 1 = 4 taps and the second has 2 × 2 × 2 = 8. Both
        // nets get the same taps.
        for (int i = 0; i < 2 * 2 * (blk == 0 ? 1 : 2); ++i)
        {
            const float v = d(rng);
            a.push_back(v);
            b.push_back(v);
        }
        // mean 0, variance 1, weight 1, bias 0, epsilon 0 against a zero conv bias
        a.insert(a.end(), {0, 0, 1, 1, 1, 1, 0, 0, 0});
        b.insert(b.end(), {0, 0});
    }
    // The head's two weights and its bias are the same in both lists.
    for (float v : {0.3f, -0.8f, 0.05f})
    {
        a.push_back(v);
        b.push_back(v);
    }
    auto ma = build(withBn, a), mb = build(withoutBn, b);
    ma->reset(48000.0, 300);
    mb->reset(48000.0, 300);
    const auto x = testSignal(1, 300, 6);
    // Batch norm with mean 0, variance 1, weight 1, bias 0 and epsilon 0 is expected to reproduce
    // the net without it exactly, warm-up included.
    EXPECT_EQ(processInBlocks(*ma, x, 300), processInBlocks(*mb, x, 300));
}

TEST(ConvNetProcess, BlockSizeDoesNotChangeTheOutput)
{
    const Net net{8, {1, 2, 4, 8, 16, 32}, true, "Tanh"};
    const auto w = randomWeights(net, 3);
    const auto x = testSignal(1, 5000, 4);
    auto a = build(net, w), b = build(net, w);
    for (auto* m : {a.get(), b.get()})
    {
        m->setWarmUpOnReset(false);
        m->reset(48000.0, 1024);
    }
    // Processing one frame at a time and processing blocks of 1024 must give the same 5000 frames.
    const auto ya = processInBlocks(*a, x, 1), yb = processInBlocks(*b, x, 1024);
    for (size_t t = 0; t < ya[0].size(); ++t)
        ASSERT_NEAR(ya[0][t], yb[0][t], 1e-5f) << t;
}

TEST(ConvNetProcess, WarmUpFillsTheHistoryWithTheResponseToSilence)
{
    // The warm-up count is 1 + 1 + 2 + 4 = 8.
    const Net net{4, {1, 2, 4}, false, "Tanh"};
    const auto w = randomWeights(net, 8);
    auto warmed = build(net, w), cold = build(net, w);
    warmed->reset(48000.0, 64);
    cold->setWarmUpOnReset(false);
    cold->reset(48000.0, 64);
    const std::vector<std::vector<float>> silence{std::vector<float>(64, 0.0f)};
    // Sixty-four silent frames after a reset without warm-up should leave the same history as the
    // warm-up did, so the two outputs must be equal exactly.
    processInBlocks(*cold, silence, 64); // 64 >= warm-up count 8
    const auto x = testSignal(1, 256, 9);
    EXPECT_EQ(processInBlocks(*warmed, x, 64), processInBlocks(*cold, x, 64));
}

TEST(ConvNetProcess, BlocksLongerThanPreparedRunInPiecesAndUnsizedModelsAreSilent)
{
    const Net net{3, {1, 4}, false, "Tanh"};
    const auto w = randomWeights(net, 14);
    const auto x = testSignal(1, 700, 15);
    auto small = build(net, w), large = build(net, w), unsized = build(net, w);
    small->setWarmUpOnReset(false);
    small->reset(48000.0, 64);
    large->setWarmUpOnReset(false);
    large->reset(48000.0, 1024);
    // The model prepared for 64 frames gets a 700-frame block and must run it in pieces while
    // matching the model prepared for 1024 frames.
    const auto a = processInBlocks(*small, x, 700), b = processInBlocks(*large, x, 700);
    for (size_t t = 0; t < a[0].size(); ++t)
        ASSERT_NEAR(a[0][t], b[0][t], 1e-6f) << t;
    // This model was never reset, so it has no size and is expected to output zeros.
    EXPECT_EQ(processInBlocks(*unsized, x, 700)[0], std::vector<float>(700, 0.0f));
}

TEST(ConvNetProcess, AllocatesNothing)
{
    const Net net{4, {1, 2, 4, 8}, true, "Tanh", 1, 2, 2};
    auto model = build(net, randomWeights(net, 12));
    model->reset(48000.0, 512);
    auto x = testSignal(2, 512, 13);
    std::vector<std::vector<float>> y(2, std::vector<float>(512));
    float* in[] = {x[0].data(), x[1].data()};
    float* out[] = {y[0].data(), y[1].data()};
    orvel::test::ScopedAllocationCounter counter;
    // Every block size stays within the 512 frames prepared by the reset.
    for (int k = 0; k < 80; ++k)
        for (int n : {1, 128, 512, 37})
            model->process(in, out, n);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}
