// Whatever the shape of a model the loader accepts, processing touches no heap: every work buffer
// a product needs is set up when the model is prepared. Wide layers (a product deeper than a few
// hundred values) once went through a generic matrix product that allocated its blocking buffers
// on each call.

#include "AllocationCounter.h"
#include "RealShapedModels.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using nlohmann::json;

namespace
{
// One layer array of `channels` over the dilations given, kernel `kernel`; a second array of half
// the channels after it when `twoArrays`.
json waveNetOf(int channels, int kernel, const json& gating, const std::vector<int>& dilations, bool twoArrays = false)
{
    // Builds one layer array: a boolean `gating` goes in as "gated", anything else (such as the
    // string "blended") goes in as "gating_mode". The kernel and dilations come from the enclosing
    // call.
    const auto array = [&](int inputSize, int c, int headSize, bool headBias)
    {
        json a = {{"input_size", inputSize}, {"condition_size", 1}, {"channels", c},
                  {"head_size", headSize},   {"kernel_size", kernel}, {"dilations", dilations},
                  {"activation", "Tanh"},    {"head_bias", headBias}};
        if (gating.is_boolean())
            a["gated"] = gating;
        else
            a["gating_mode"] = gating;
        return a;
    };
    // With two arrays, each array's head size is the next array's width. For 12 channels, the
    // first array reads 1 input at 12 channels with head 6 and no head bias. The second reads
    // those 12 at 6 channels with head 1 and a bias.
    json layers = twoArrays ? json{array(1, channels, channels / 2, false), array(channels, channels / 2, 1, true)}
                            : json{array(1, channels, 1, true)};
    // There is no post-stack head, so the arrays' own head output is the model output, scaled by
    // head_scale.
    return orvel::test::waveNetDocument({{"layers", layers}, {"head", nullptr}, {"head_scale", 0.02}});
}

// Builds a ConvNet document with dilations 1, 2, 4 and so on, one per block.
json convNetOf(int channels, int blocks)
{
    std::vector<float> weights;
    std::vector<int> dilations;
    for (int i = 0; i < blocks; ++i)
    {
        dilations.push_back(1 << i);
        // Per block, 2 x channels x inputs conv values come first. The first block reads 1 input,
        // later blocks read `channels`. Seeding with the block index gives each block different
        // values. For 7 channels and 3 blocks: 14+7, 98+7, 98+7, then a head of 8, giving 232
        // weights.
        const auto conv = orvel::test::randomValuesFor(2LL * channels * (i == 0 ? 1 : channels), (unsigned) i);
        weights.insert(weights.end(), conv.begin(), conv.end());
        // Then `channels` bias values of 0.01.
        weights.insert(weights.end(), (size_t) channels, 0.01f); // bias
    }
    // The head takes channels + 1 values.
    const auto head = orvel::test::randomValuesFor(channels + 1);
    weights.insert(weights.end(), head.begin(), head.end());
    return {{"version", "0.5.0"},
            {"architecture", "ConvNet"},
            {"config", {{"channels", channels}, {"dilations", dilations}, {"batchnorm", false}, {"activation", "Tanh"}}},
            {"weights", weights},
            {"sample_rate", 48000.0}};
}

// Submodel i gets max_value (i + 1) / n, so the members split the range evenly and the last ends
// at 1.0. Two members get 0.5 and 1.0.
json containerOf(const std::vector<json>& members)
{
    json submodels = json::array();
    for (size_t i = 0; i < members.size(); ++i)
        submodels.push_back({{"max_value", (double) (i + 1) / (double) members.size()}, {"model", members[i]}});
    return {{"version", "0.5.4"},
            {"architecture", "SlimmableContainer"},
            {"config", {{"submodels", submodels}}},
            {"weights", json::array()},
            {"sample_rate", 48000.0}};
}

// Forces the direct (time-domain) implementation; the "Linear FFT" row keeps the document's
// default.
json directLinear(int taps)
{
    json model = orvel::test::linearImpulseResponse(taps);
    model["config"]["implementation"] = "direct";
    return model;
}
} // namespace

TEST(ProcessingAllocatesNothing, AnyShapeTheLoaderAccepts)
{
    using orvel::test::lstmDocument;
    struct Row
    {
        const char* name;
        json model;
    };
    // Dilations {1, 2} keep each WaveNet short while still exercising dilation.
    const std::vector<int> two = {1, 2};
    // Channel counts reach past a few hundred values per product through channels x kernel. For
    // example, 86 x 3, 64 x 6 and 128 x 4 give the wide layers named in the opening comment.
    const Row rows[] = {
        {"WaveNet 1 channel, kernel 1", waveNetOf(1, 1, false, two)},
        {"WaveNet 3 channels, kernel 8, gated", waveNetOf(3, 8, true, two)},
        {"WaveNet 12 channels, kernel 5, gated, two arrays", waveNetOf(12, 5, true, two, true)},
        {"WaveNet 24 channels, kernel 2, blended", waveNetOf(24, 2, "blended", two)},
        {"WaveNet 43 channels, kernel 6", waveNetOf(43, 6, false, two)},
        {"WaveNet 64 channels, kernel 6, two arrays", waveNetOf(64, 6, false, two, true)},
        {"WaveNet 64 channels, kernel 3, gated", waveNetOf(64, 3, true, two)},
        {"WaveNet 86 channels, kernel 3", waveNetOf(86, 3, false, two)},
        {"WaveNet 100 channels, kernel 7, gated", waveNetOf(100, 7, true, {1})},
        {"WaveNet 128 channels, kernel 4", waveNetOf(128, 4, false, {1})},
        {"slimmable WaveNet of 40 channels", orvel::test::waveNetDocument(orvel::test::slimmable(
                                                 waveNetOf(40, 3, false, two, true)["config"]))},
        {"ConvNet of 7 channels", convNetOf(7, 3)},
        {"ConvNet of 129 channels", convNetOf(129, 2)},
        {"ConvNet of 189 channels", convNetOf(189, 2)},
        {"LSTM 1 x 8", lstmDocument(1, 8)},
        {"LSTM 2 x 33", lstmDocument(2, 33)},
        {"LSTM 1 x 128", lstmDocument(1, 128)},
        {"Linear direct, 3000 taps", directLinear(3000)},
        {"Linear FFT, stereo", orvel::test::linearImpulseResponse(9000, 2)},
        {"container of wide WaveNets", containerOf({waveNetOf(43, 6, false, two), waveNetOf(86, 3, true, two)})},
        {"container of a ConvNet and an LSTM", containerOf({convNetOf(129, 2), lstmDocument(1, 40)})},
    };
    // Every size must stay at or below kPreparedBlockSize, because the buffers below are sized to
    // it. The odd size 37 and the single-frame block cover partial blocks.
    const int blockSizes[] = {1, 37, 512, nam::limits::kPreparedBlockSize};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto model = nam::createModelFromJson(row.model);
        ASSERT_NE(model, nullptr);
        // Resetting to the prepared size happens before the counter exists, so any sizing
        // allocation there is not counted.
        model->reset(48000.0, nam::limits::kPreparedBlockSize);
        const int channels = model->getInputChannels();
        // Buffers and pointer arrays are built here, before the counter, for the same reason.
        std::vector<std::vector<float>> in((size_t) channels, std::vector<float>(nam::limits::kPreparedBlockSize));
        std::vector<std::vector<float>> out((size_t) model->getOutputChannels(),
                                            std::vector<float>(nam::limits::kPreparedBlockSize));
        std::vector<float*> inputs, outputs;
        for (auto& c : in)
            inputs.push_back(c.data());
        for (auto& c : out)
            outputs.push_back(c.data());
        bool finite = true;
        long long frame = 0;
        // Only what runs while the counter lives is counted: the input fill, the process calls and
        // the finiteness checks. None of the test's own loops allocate.
        orvel::test::ScopedAllocationCounter counter;
        for (int n : blockSizes)
        {
            for (auto& c : in)
                for (int i = 0; i < n; ++i)
                    c[(size_t) i] = 0.5f * std::sin(0.01f * (float) (frame + i));
            frame += n;
            model->process(inputs.data(), outputs.data(), n);
            for (auto& c : out)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite(c[(size_t) i]);
        }
        EXPECT_EQ(counter.allocations(), 0);
        EXPECT_EQ(counter.frees(), 0);
        // Finiteness is checked as well as the counts, so a run that allocates nothing but
        // produces NaN or infinity still fails.
        EXPECT_TRUE(finite);
    }
}
