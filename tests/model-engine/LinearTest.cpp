/*
 * Checks the Linear model: a single FIR filter of receptive-field taps plus an optional bias. It
 * runs either as a direct convolution or as a partitioned-FFT convolution with a head of partition
 * size. Tests cover parsing the implementation name, the exact weight count, and which path and
 * partition layout each receptive field gets. They compare output with a double-precision
 * convolution over mixed block sizes and input-history rewinds, and check in-place processing and
 * channel mismatches. Further checks are that process() allocates nothing after reset() and that a
 * second reset() rebuilds the convolver. makeLinear builds the models; runBlocks drives them and
 * counts rewinds through getInputOffset().
 */
#include "linear/Linear.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "core/ModelLoader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using nam::linear::Implementation;
using nlohmann::json;
using orvel::test::randomValues;

namespace
{
std::unique_ptr<nam::Linear> makeLinear(std::vector<float> taps, Implementation impl, float bias = 0.0f,
                                        bool withBias = false, int in = 1, int out = 1)
{
    nam::linear::LinearConfig config;
    // The receptive field is the tap count. The bias, when enabled, is appended as the final
    // weight, so the weight list is taps plus one.
    config.receptiveField = (int) taps.size();
    config.bias = withBias;
    config.inChannels = in;
    config.outChannels = out;
    config.implementation = impl;
    if (withBias)
        taps.push_back(bias);
    auto dsp = config.create(std::move(taps), 48000.0);
    // create() returns the base DSP type; the static_cast is what gives access to the path,
    // convolver and input offset queries.
    return std::unique_ptr<nam::Linear>(static_cast<nam::Linear*>(dsp.release()));
}

// y(s) = bias + sum_k tap[k] x(s - k) in double precision, input before the start taken as zero.
std::vector<double> referenceConvolution(const std::vector<float>& taps, double bias, const std::vector<float>& x)
{
    std::vector<double> y(x.size());
    for (size_t s = 0; s < x.size(); ++s)
    {
        double acc = bias;
        // The k <= s bound treats input before the first sample as zero, matching a model that
        // starts from silence.
        for (size_t k = 0; k < taps.size() && k <= s; ++k)
            acc += (double) taps[k] * (double) x[s - k];
        y[s] = acc;
    }
    return y;
}

// Runs x through the model in blocks cycling through sizes; counts the input-history rewinds.
std::vector<float> runBlocks(nam::Linear& model, const std::vector<float>& x, const std::vector<int>& sizes,
                             int* rewinds = nullptr)
{
    std::vector<float> y(x.size());
    size_t pos = 0;
    for (size_t k = 0; pos < x.size(); ++k)
    {
        // Block sizes cycle through the list, and the last block is cut to the samples left.
        const int n = (int) std::min<size_t>((size_t) sizes[k % sizes.size()], x.size() - pos);
        float* in[] = {const_cast<float*>(x.data() + pos)};
        float* out[] = {y.data() + pos};
        const int before = model.getInputOffset();
        model.process(in, out, n);
        // An offset that did not advance by exactly n means the input history moved back during
        // this block.
        if (rewinds && model.getInputOffset() != before + n)
            ++*rewinds;
        pos += (size_t) n;
    }
    return y;
}

double maxError(const std::vector<float>& y, const std::vector<double>& ref)
{
    double e = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
        e = std::max(e, std::fabs((double) y[i] - ref[i]));
    return e;
}
} // namespace

TEST(LinearConfig, ImplementationTextIsMatchedAfterAsciiCaseFolding)
{
    struct Row
    {
        std::string text;
        Implementation expected;
    };
    const Row accepted[] = {
        {"auto", Implementation::Auto},
        {"AUTO", Implementation::Auto},
        {"Direct", Implementation::Direct},
        {"LeGaCy", Implementation::Direct},
        {"old", Implementation::Direct},
        {"FFT", Implementation::PartitionedFft},
        {"Partitioned_FFT", Implementation::PartitionedFft},
        {"partitioned-fft", Implementation::PartitionedFft},
    };
    for (const auto& row : accepted)
        EXPECT_EQ(nam::linear::parseImplementation(row.text), row.expected) << row.text;

    // Refused with the text exactly as written, including bytes above 127 (negative chars).
    for (const std::string& text : std::vector<std::string>{"fft ", "", "partitioned fft", "\xC3\x84UTO", "\xFF\x80"})
    {
        try
        {
            nam::linear::parseImplementation(text);
            ADD_FAILURE() << text << " accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "Unsupported Linear implementation: " + text);
        }
    }
}

TEST(LinearConfig, ParserReadsKeysWithDefaults)
{
    auto parsed = nam::linear::parseConfig(json{{"receptive_field", 300}, {"bias", true}}, 48000.0);
    const auto& config = dynamic_cast<const nam::linear::LinearConfig&>(*parsed);
    EXPECT_EQ(config.receptiveField, 300);
    EXPECT_TRUE(config.bias);
    EXPECT_EQ(config.inChannels, 1);
    EXPECT_EQ(config.outChannels, 1);
    EXPECT_EQ(config.implementation, Implementation::Auto);
}

TEST(LinearConfig, WeightCountMustMatchExactly)
{
    nam::linear::LinearConfig config;
    config.receptiveField = 4;
    config.bias = true;
    EXPECT_NO_THROW(config.create(std::vector<float>(5), 48000.0));
    // Unlike the LSTM, one weight too many (6) is refused too.
    for (size_t n : {4u, 6u, 0u})
    {
        try
        {
            config.create(std::vector<float>(n), 48000.0);
            ADD_FAILURE() << n << " weights accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Params vector does not match expected size based on architecture parameters");
        }
    }
}

TEST(LinearPath, ChoiceAndPartitionLayoutFollowTheReceptiveField)
{
    struct Row
    {
        int rf;
        Implementation impl;
        Implementation path;
        int partitionSize, head, partitions;
    };
    // With Auto, up to 256 taps go direct. Partition sizes are 256 up to 2048 taps, 512 up to 8192
    // and 1024 beyond. The head is one partition, and the partitions cover the rest rounded up:
    // 2049 gives (2049 − 512) / 512 ≈ 3.002, so 4. A forced FFT on 100 taps fits them all in a
    // 100-sample head with no partitions.
    const Row rows[] = {
        {256, Implementation::Auto, Implementation::Direct, 0, 0, 0},
        {257, Implementation::Auto, Implementation::PartitionedFft, 256, 256, 1},
        {2048, Implementation::Auto, Implementation::PartitionedFft, 256, 256, 7},
        {2049, Implementation::Auto, Implementation::PartitionedFft, 512, 512, 4},
        {8192, Implementation::Auto, Implementation::PartitionedFft, 512, 512, 15},
        {8193, Implementation::Auto, Implementation::PartitionedFft, 1024, 1024, 8},
        {100, Implementation::PartitionedFft, Implementation::PartitionedFft, 256, 100, 0},
        {5000, Implementation::Direct, Implementation::Direct, 0, 0, 0},
    };
    for (const auto& row : rows)
    {
        auto model = makeLinear(std::vector<float>((size_t) row.rf, 0.01f), row.impl);
        EXPECT_EQ(model->getActivePath(), row.path) << row.rf;
        const auto* fft = model->getConvolver();
        EXPECT_EQ(fft != nullptr, row.path == Implementation::PartitionedFft) << row.rf;
        if (fft != nullptr)
        {
            EXPECT_EQ(fft->getPartitionSize(), row.partitionSize) << row.rf;
            EXPECT_EQ(fft->getFftSize(), 2 * row.partitionSize) << row.rf;
            EXPECT_EQ(fft->getHeadLength(), row.head) << row.rf;
            EXPECT_EQ(fft->getPartitionCount(), row.partitions) << row.rf;
        }
    }
}

TEST(LinearOutput, TwoTapsByHand)
{
    for (auto impl : {Implementation::Direct, Implementation::PartitionedFft})
    {
        auto model = makeLinear({1.0f, 0.5f}, impl);
        model->reset(48000.0, 4);
        const std::vector<float> x{1, 0, 0, 2};
        // Working the two taps through: y = x(s) + 0.5 x(s − 1) gives 1, 0.5, 0, and 2 + 0.5 × 0 =
        // 2.
        EXPECT_EQ(runBlocks(*model, x, {4}), (std::vector<float>{1.0f, 0.5f, 0.0f, 2.0f}));
    }
}

// Random taps against a double-precision convolution, over blocks of 1, 7, 128, 769 and 1024
// frames and long enough for the input history to rewind; both paths, several partition sizes.
TEST(LinearOutput, MatchesReferenceConvolutionAcrossBlockSizesAndRewinds)
{
    struct Row
    {
        int rf;
        bool withBias;
    };
    const Row rows[] = {{1, true}, {37, false}, {256, true}, {257, false}, {700, true}, {2049, false}};
    const std::vector<int> sizes{1, 7, 128, 769, 1024};
    const auto x = randomValues(80000, 7, 1.0f); // beyond the 65536-sample history of 1024-frame blocks
    for (const auto& row : rows)
    {
        // Scaling the taps by 1 / sqrt(rf) keeps the output near the input's size whatever the tap
        // count, so one absolute tolerance fits every row.
        const auto taps = randomValues((size_t) row.rf, (unsigned) row.rf, 1.0f / std::sqrt((float) row.rf));
        const float bias = row.withBias ? 0.25f : 0.0f;
        const auto ref = referenceConvolution(taps, bias, x);
        std::vector<float> outputs[2];
        int i = 0;
        for (auto impl : {Implementation::Direct, Implementation::PartitionedFft})
        {
            auto model = makeLinear(taps, impl, bias, row.withBias);
            model->reset(48000.0, 1024);
            int rewinds = 0;
            outputs[i] = runBlocks(*model, x, sizes, &rewinds);
            // Requiring a rewind makes sure the history wrap is part of what the reference
            // comparison covers.
            EXPECT_GE(rewinds, 1) << row.rf;
            EXPECT_LT(maxError(outputs[i], ref), 2e-5) << "rf " << row.rf << " path " << i;
            ++i;
        }
        double diff = 0.0;
        for (size_t s = 0; s < x.size(); ++s)
            diff = std::max(diff, (double) std::fabs(outputs[0][s] - outputs[1][s]));
        // The two paths are also checked against each other, not only each against the reference.
        EXPECT_LT(diff, 2e-5) << "direct and FFT disagree, rf " << row.rf;
    }
}

TEST(LinearOutput, InPlaceProcessingGivesTheSameResult)
{
    const auto taps = randomValues(600, 3, 0.05f);
    const auto x = randomValues(5000, 4, 1.0f);
    for (auto impl : {Implementation::Direct, Implementation::PartitionedFft})
    {
        auto a = makeLinear(taps, impl);
        auto b = makeLinear(taps, impl);
        a->reset(48000.0, 256);
        b->reset(48000.0, 256);
        const auto expected = runBlocks(*a, x, {256});
        std::vector<float> y = x;
        for (size_t pos = 0; pos < y.size(); pos += 256)
        {
            const int n = (int) std::min<size_t>(256, y.size() - pos);
            float* io[] = {y.data() + pos};
            b->process(io, io, n);
        }
        EXPECT_EQ(y, expected);
    }
}

TEST(LinearOutput, OnlyCommonChannelsAreFiltered)
{
    for (auto impl : {Implementation::Direct, Implementation::PartitionedFft})
    {
        {
            auto model = makeLinear({1.0f, 0.5f}, impl, 0.0f, false, 2, 1);
            model->reset(48000.0, 3);
            // The second input, held at 5, must not reach the single output; only taps on channel
            // 0 show.
            std::vector<float> a{1, 0, 0}, b{5, 5, 5}, o(3);
            float* in[] = {a.data(), b.data()};
            float* out[] = {o.data()};
            model->process(in, out, 3);
            EXPECT_EQ(o, (std::vector<float>{1.0f, 0.5f, 0.0f}));
        }
        {
            auto model = makeLinear({1.0f, 0.5f}, impl, 0.0f, false, 1, 2);
            model->reset(48000.0, 3);
            std::vector<float> a{1, 0, 0}, o0(3), o1(3, 9.0f);
            float* in[] = {a.data()};
            float* out[] = {o0.data(), o1.data()};
            model->process(in, out, 3);
            EXPECT_EQ(o0, (std::vector<float>{1.0f, 0.5f, 0.0f}));
            // The unmatched second output is cleared over its 9.0 fill rather than left as it was.
            EXPECT_EQ(o1, (std::vector<float>{0.0f, 0.0f, 0.0f}));
        }
    }
}

// Once reset, process() must not touch the heap: not on the first block (which used to grow the
// input history), not across rewinds, not in the FFT partition steps, for any block size.
TEST(LinearRealTime, ProcessAllocatesNothingAfterReset)
{
    struct Row
    {
        int rf;
        Implementation impl;
        int channels;
    };
    // These rows cover the direct path, a two-channel FFT, a response long enough for 1024-sample
    // partitions, and a forced FFT whose taps all fit in the head.
    const Row rows[] = {{300, Implementation::Direct, 1},
                        {300, Implementation::PartitionedFft, 2},
                        {9000, Implementation::PartitionedFft, 1},
                        {100, Implementation::PartitionedFft, 1}};
    // The first block matches the size given to reset(), and the rest vary below it.
    const std::vector<int> sizes{1024, 1, 7, 128, 769};
    for (const auto& row : rows)
    {
        auto model =
            makeLinear(randomValues((size_t) row.rf, 1, 0.01f), row.impl, 0.0f, false, row.channels, row.channels);
        model->reset(48000.0, 1024);
        std::vector<std::vector<float>> in((size_t) row.channels, randomValues(1024, 2, 1.0f));
        std::vector<std::vector<float>> out((size_t) row.channels, std::vector<float>(1024));
        std::vector<float*> ip, op;
        for (int c = 0; c < row.channels; ++c)
        {
            ip.push_back(in[(size_t) c].data());
            op.push_back(out[(size_t) c].data());
        }
        int rewinds = 0;
        orvel::test::ScopedAllocationCounter counter;
        // 1000 blocks cycle through sizes summing to 1929 per cycle: 200 × 1929 = 385800 frames,
        // far past the 65536-sample history, so rewinds happen inside the counted span.
        for (int k = 0; k < 1000; ++k)
        {
            const int n = sizes[(size_t) k % sizes.size()];
            const int before = model->getInputOffset();
            model->process(ip.data(), op.data(), n);
            rewinds += model->getInputOffset() != before + n;
        }
        EXPECT_EQ(counter.allocations(), 0) << row.rf;
        EXPECT_EQ(counter.frees(), 0) << row.rf;
        EXPECT_GE(rewinds, 1) << row.rf;
    }
}

TEST(LinearRealTime, ResetRebuildsTheConvolverFromTheTaps)
{
    const auto taps = randomValues(700, 9, 0.05f);
    const auto x = randomValues(3000, 10, 1.0f);
    auto model = makeLinear(taps, Implementation::PartitionedFft);
    model->reset(48000.0, 512);
    const auto first = runBlocks(*model, x, {512});
    model->reset(48000.0, 512);
    // The partition history starts empty again while the input history is kept, so the output
    // equals a fresh run only once the old input has left the response; check it stays finite
    // and matches a fresh model after the receptive field has passed.
    const auto second = runBlocks(*model, x, {512});
    // Starting at 700 + 512 lets one full receptive field plus one block pass, after which none of
    // the old input is left in the response.
    for (size_t s = 700 + 512; s < x.size(); ++s)
        EXPECT_NEAR(second[s], first[s], 1e-5) << s;
}
