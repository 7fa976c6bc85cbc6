// A model's whole tree is costed from its configuration before any of it is built: memory once
// prepared for the runtime's blocks, work per sample and warm-up. A file beyond the limits is
// refused at once with a message naming the figure and the limit, having allocated little more
// than its text; real-shaped models load as before, and what they allocate is what the figure says.

#include "core/ModelCost.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "RealShapedModels.h"
#include "TempModelFile.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"
#include "core/SlimmableModel.h"

#include <chrono>
#include <cstdint>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using orvel::test::costOf;
using orvel::test::ScopedAllocationCounter;

namespace
{
constexpr double kRate = 48000.0;

json document(const char* architecture, json config, json weights)
{
    return {{"version", "0.5.0"},
            {"architecture", architecture},
            {"config", std::move(config)},
            {"weights", std::move(weights)},
            {"sample_rate", kRate}};
}

json convNet(int inChannels, int channels, const std::vector<int>& dilations)
{
    size_t count = (size_t) channels + 1;
    for (size_t i = 0; i < dilations.size(); ++i)
        count += (size_t) (2 * channels * (i == 0 ? inChannels : channels) + channels);
    return document("ConvNet",
                    {{"channels", channels},
                     {"dilations", dilations},
                     {"batchnorm", false},
                     {"activation", "Tanh"},
                     {"in_channels", inChannels}},
                    std::vector<int>(count, 0));
}

json linear(int inChannels, int taps)
{
    return document("Linear", {{"receptive_field", taps}, {"bias", false}, {"in_channels", inChannels}},
                    std::vector<int>((size_t) taps, 0));
}

json directLinear(int taps)
{
    json model = linear(1, taps);
    model["config"]["implementation"] = "direct";
    return model;
}

json container(const std::vector<json>& members)
{
    json submodels = json::array();
    for (size_t i = 0; i < members.size(); ++i)
        submodels.push_back({{"max_value", (double) (i + 1) / (double) members.size()}, {"model", members[i]}});
    return document("SlimmableContainer", {{"submodels", submodels}}, json::array());
}

// One array of `layers` layers of kernel 2 and one dilation, channels wide, conditioned by
// `condition` when it is given; weights all `weight` (the file's size follows their text).
json waveNet(int channels, int layers, int dilation, const json& condition = nullptr, double weight = 0.0,
             const json& activation = "Tanh")
{
    json config = {{"layers",
                    {{{"input_size", 1},
                      {"condition_size", 1},
                      {"channels", channels},
                      {"head_size", 1},
                      {"kernel_size", 2},
                      {"dilations", std::vector<int>((size_t) layers, dilation)},
                      {"activation", activation},
                      {"gated", false},
                      {"head_bias", false}}}},
                   {"head", nullptr},
                   {"head_scale", 0.02}};
    if (!condition.is_null())
        config["condition_dsp"] = condition;
    const long long C = channels;
    const long long count = C + layers * (2 * C * C + C + C + C * C + C) + C + 1;
    std::vector<double> weights((size_t) count, weight);
    weights.back() = 0.02;
    json model = document("WaveNet", config, weights);
    model["version"] = "0.5.4";
    return model;
}

struct LoadOutcome
{
    bool ended = false;
    std::string message;
    long long peakBytes = 0;
};

// Loads text as a model file on a thread of its own, so that a load that never ends fails the
// test instead of hanging it; the peak is the heap the load held beyond what it started with.
LoadOutcome loadWithin(const std::string& text, std::chrono::seconds limit)
{
    struct Shared
    {
        std::promise<void> done;
        LoadOutcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    auto finished = shared->done.get_future();
    std::thread(
        [text, shared]
        {
            orvel::test::TempModelFile file(text);
            {
                ScopedAllocationCounter counter;
                nam::ModelData data;
                shared->outcome.message = orvel::test::errorOf([&] { nam::createModelFromFile(file.path(), data); });
                shared->outcome.peakBytes = counter.peakBytes();
            }
            shared->done.set_value();
        })
        .detach();
    if (finished.wait_for(limit) != std::future_status::ready)
        return {};
    auto outcome = shared->outcome;
    outcome.ended = true;
    return outcome;
}

// Three gated arrays of channels, channels / 2 and channels / 4 over 1 .. 512 twice.
json gatedThreeArrays(int channels)
{
    std::vector<int> dilations = orvel::test::doublings(512);
    dilations.insert(dilations.end(), dilations.begin(), dilations.end());
    const auto array = [&](int inputSize, int c, int headSize, bool headBias)
    {
        return json{{"input_size", inputSize}, {"condition_size", 1}, {"channels", c},
                    {"head_size", headSize},   {"kernel_size", 3},    {"dilations", dilations},
                    {"activation", "Tanh"},    {"gated", true},       {"head_bias", headBias}};
    };
    return {{"layers",
             {array(1, channels, channels / 2, false), array(channels, channels / 2, channels / 4, false),
              array(channels / 2, channels / 4, 1, true)}},
            {"head", nullptr},
            {"head_scale", 0.02}};
}

// A small WaveNet (2 channels, kernel 3) whose dilations double up to last: a few kilobytes of
// file, tens of megabytes of history once prepared.
json longDilations(int last)
{
    const json array = {{"input_size", 1}, {"condition_size", 1}, {"channels", 2},
                        {"head_size", 1},  {"kernel_size", 3},    {"dilations", orvel::test::doublings(last)},
                        {"activation", "Tanh"}, {"gated", false}, {"head_bias", true}};
    return {{"layers", {array}}, {"head", nullptr}, {"head_scale", 0.02}};
}

// Stages the widest level below full width, lets a block adopt it, then stages full width again:
// each switch builds a model while the other still runs.
void switchDownAndBack(nam::DSP& model)
{
    auto& slimmable = dynamic_cast<nam::SlimmableModel&>(model);
    const auto levels = slimmable.getSlimLevels();
    ASSERT_FALSE(levels.empty());
    std::vector<float> in(16, 0.0f), out(16);
    float* input = in.data();
    float* output = out.data();
    for (double level : {std::nextafter(levels.back(), 0.0), 1.0})
    {
        slimmable.setSlimLevel(level);
        model.process(&input, &output, (int) in.size());
    }
}
} // namespace

// The files of each finding, made again: before, they loaded (or were refused only after building)
// holding hundreds of megabytes to gigabytes, for seconds to minutes.
TEST(ModelCost, HostileModelsAreRefusedAtOnceBeforeTheyAllocate)
{
    const std::string memory = R"(Model needs [0-9.]+ (MiB|GiB) of memory once prepared; the limit is 512 MiB\.)";
    const std::string warmUp = R"(Model needs [0-9.]+ million samples of warm-up; the limit is 524288\.)";
    const std::string work = R"(Model needs [0-9.]+( million)? multiply-adds per sample; the limit is 400000\.)";
    std::vector<int> dilations20 = orvel::test::doublings(512);
    dilations20.insert(dilations20.end(), dilations20.begin(), dilations20.end());
    json gatedWaveNet = orvel::test::waveNetShape(64, dilations20, dilations20);
    for (auto& a : gatedWaveNet["layers"])
        a["gated"] = true;
    const json gatedWaveNet64 = orvel::test::waveNetModel(
        gatedWaveNet, std::vector<float>((size_t) orvel::test::weightCountOf(gatedWaveNet), 0.0f));
    json chain = waveNet(32, 1, 1 << 20, nullptr, 0.001);
    for (int level = 1; level < 8; ++level)
        chain = waveNet(32, 1, 1 << 20, chain, 0.001);
    struct Row
    {
        const char* name;
        json model;
        std::string message; // a regular expression
    };
    const Row rows[] = {
        // 295 MB and 3.5 s before; its history alone held 32 times its dilation.
        {"a ConvNet of dilation 1048576", convNet(1, 7, {1 << 20, 1 << 20, 1 << 20}), warmUp},
        // 689 MB, 8 s.
        {"four of them in a container", container(std::vector<json>(4, convNet(1, 3, {1 << 20, 1 << 20}))), warmUp},
        // 2.1 GB before the container refused them; now they are refused before they are prepared.
        {"8 Linear models of 1024 input channels", container(std::vector<json>(8, linear(1024, 2048))),
         R"(ContainerModel: submodels must have 1 or 2 input and output channels)"},
        {"a small model, then a large one", container({linear(1, 16), waveNet(2, 10000, 1)}), memory},
        // 2.1 GB, 57 s.
        {"8 condition models inside each other, each at the history limit", chain, memory},
        // 2.8 GB, 104 s; 725 MB, 11 s.
        {"a WaveNet of 40000 layers", waveNet(2, 40000, 1), memory},
        {"a WaveNet of 10000 layers", waveNet(2, 10000, 1), memory},
        // Accepted before, and played at a fifth of real time or slower.
        {"a direct Linear of 2^17 taps", directLinear(1 << 17), work},
        {"2 x 20 gated layers of 64 channels", gatedWaveNet64, work},
        // Each layer kept its own copy of the slopes, from the moment the file was read: 1.2 GB.
        {"a PReLU of 12000 slopes in each of 12000 layers",
         waveNet(2, 12000, 1, nullptr, 0.0,
                 {{"type", "PReLU"}, {"negative_slopes", std::vector<double>(12000, 0.1)}}),
         memory},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string text = row.model.dump();
        const auto outcome = loadWithin(text, std::chrono::seconds(30));
        ASSERT_TRUE(outcome.ended) << "still loading after 30 s";
        EXPECT_TRUE(std::regex_match(outcome.message, std::regex(row.message))) << outcome.message;
        if (orvel::test::countsMallocLevel())
        {
            EXPECT_LE(outcome.peakBytes, 16 * (long long) text.size() + (16LL << 20))
                << text.size() << " bytes of text";
        }
    }
}

// Where building would refuse a part (a wrong weight count, a missing key), the estimate stops
// there too: the file keeps its own message, unless what is built before that part is already
// too much.
TEST(ModelCost, AnEstimateStopsWhereBuildingWouldRefuse)
{
    json missingConfig = linear(1, 16);
    missingConfig.erase("config");
    const json tooFewWeights =
        document("Linear", {{"receptive_field", 1 << 20}, {"bias", false}, {"in_channels", 1024}}, {0.5});
    // Its convolver (the spectra of 1024 channels) is built with the model, 1 GiB.
    const json builtLarge = document("Linear",
                                     {{"receptive_field", 1 << 16},
                                      {"bias", false},
                                      {"in_channels", 1024},
                                      {"out_channels", 1024},
                                      {"implementation", "fft"}},
                                     std::vector<int>(1 << 16, 0));
    struct Row
    {
        const char* name;
        json model;
        std::string message;
    };
    const Row rows[] = {
        {"a huge model with too few weights", tooFewWeights,
         "Params vector does not match expected size based on architecture parameters"},
        {"a member without config before a huge one", container({missingConfig, waveNet(2, 10000, 1)}),
         R"(Corrupted model file is missing "config"\.)"},
        {"a huge member before one without config", container({waveNet(2, 10000, 1), missingConfig}),
         R"(Corrupted model file is missing "config"\.)"},
        {"a member built too large before one without config", container({builtLarge, missingConfig}),
         R"(Model needs [0-9.]+ GiB of memory to be built; the limit is 512 MiB\.)"},
        {"members of different channel counts, the later ones huge",
         container({linear(1, 16), linear(1024, 2048), linear(1024, 2048), linear(1024, 2048)}),
         "ContainerModel: submodels must all have the same channel counts"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string text = row.model.dump();
        const auto outcome = loadWithin(text, std::chrono::seconds(30));
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(std::regex_match(outcome.message, std::regex(row.message))) << outcome.message;
        if (orvel::test::countsMallocLevel())
        {
            EXPECT_LE(outcome.peakBytes, 16 * (long long) text.size() + (16LL << 20));
        }
    }
}

// The memory and warm-up limits stand at least 20 times above the largest model of real shape of
// each kind, the work limits (set from the engine's speed) at least 5 and 10 times; those models
// load and run as the runtime prepares them.
TEST(ModelCost, RealShapedModelsLoadWellInsideTheLimits)
{
    using namespace orvel::test;
    struct Row
    {
        const char* name;
        json model;
    };
    const Row rows[] = {
        {"standard WaveNet", waveNetDocument(waveNetSize(16))},
        {"WaveNet with a condition model", waveNetWithConditionModel()},
        {"container of slimmable WaveNets", containerOfSlimmableWaveNets()},
        {"slimmable standard WaveNet (two while it switches level)", waveNetDocument(slimmable(waveNetSize(16)))},
        {"Linear impulse response of 8192 taps", linearImpulseResponse(8192)},
        {"Linear impulse response of 48000 taps", linearImpulseResponse(48000)},
        {"LSTM of 2 x 24", lstmDocument(2, 24)},
        {"ConvNet of 16 channels", convNetDocument(16)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto cost = costOf(row.model);
        EXPECT_TRUE(cost.complete);
        EXPECT_LE(20 * cost.memoryBytes, nam::limits::kMaxModelMemoryBytes);
        EXPECT_LE(5 * cost.workPerSample, nam::limits::kMaxWorkPerSample);
        EXPECT_LE(20 * cost.warmUpSamples, nam::limits::kMaxWarmUpSamples);
        EXPECT_LE(10 * cost.warmUpWork, nam::limits::kMaxWarmUpWork);

        orvel::test::TempModelFile file(row.model);
        nam::ModelData data;
        std::unique_ptr<nam::DSP> model;
        ASSERT_NO_THROW(model = nam::createModelFromFile(file.path(), data));
        model->reset(kRate, nam::limits::kPreparedBlockSize);
        EXPECT_EQ(model->getWarmUpSampleCount(), (int) cost.warmUpSamples);
    }
}

// The figure is what building and preparing allocate: never less, and not much more; a container
// prepares only the member it runs, and the figure counts it so (within 1.5 times). A slimmable
// model switched down a level and back builds each new width beside the running one: the figure
// plus its level-switch bytes bound that.
TEST(ModelCost, TheFigureIsWhatTheModelAllocates)
{
    if (!orvel::test::countsMallocLevel())
        GTEST_SKIP() << "the heap's block sizes are counted at the malloc level only";
    using namespace orvel::test;
    const auto layers = [](json extra)
    {
        json config = waveNetShape(8, {1, 2, 4}, {1, 8});
        config["layers"][0].update(extra);
        return config;
    };
    const json film = {{"active", true}, {"shift", true}, {"groups", 1}};
    json conditioned = waveNetShape(8, {1, 2}, {4});
    conditioned["condition_dsp"] = lstmDocument(1, 8);
    json withHead = waveNetShape(8, {1, 2}, {4});
    withHead["head"] = {{"channels", 6}, {"out_channels", 1}, {"kernel_sizes", {3, 2}}, {"activation", "Tanh"}};
    const json prelu = {{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3}}};
    struct Row
    {
        const char* name;
        json model;
        bool container = false;
        bool switchesLevel = false;
    };
    const Row rows[] = {
        {"standard WaveNet", waveNetDocument(waveNetSize(16))},
        {"nano WaveNet (4 rows: partial vectors)", waveNetDocument(waveNetSize(4))},
        {"gated", waveNetDocument(layers({{"gating_mode", "gated"}}))},
        {"blended with PReLU", waveNetDocument(layers({{"gating_mode", "blended"}, {"activation", prelu}}))},
        {"every FiLM point and a head 1x1",
         waveNetDocument(layers({{"head1x1", {{"active", true}, {"out_channels", 4}, {"groups", 2}}},
                                 {"conv_pre_film", film},
                                 {"conv_post_film", film},
                                 {"input_mixin_pre_film", film},
                                 {"input_mixin_post_film", film},
                                 {"activation_pre_film", film},
                                 {"activation_post_film", film},
                                 {"layer1x1_post_film", film},
                                 {"head1x1_post_film", film},
                                 {"head", {{"out_channels", 4}, {"kernel_size", 3}, {"bias", true}}}}))},
        {"grouped and depthwise",
         waveNetDocument(layers({{"groups_input", 8}, {"layer1x1", {{"active", true}, {"groups", 2}}}}))},
        {"conditioned by an LSTM", waveNetDocument(conditioned)},
        {"with a post-stack head", waveNetDocument(withHead)},
        {"slimmable", waveNetDocument(slimmable(waveNetSize(8)))},
        {"slimmable, switched down and back", waveNetDocument(slimmable(waveNetSize(8))), false, true},
        {"container", containerOfSlimmableWaveNets(), true},
        {"container of gated WaveNets of 3 arrays",
         container(std::vector<json>(3, waveNetDocument(gatedThreeArrays(16)))), true},
        {"container of WaveNets of long dilations",
         container(std::vector<json>(4, waveNetDocument(longDilations(1 << 14)))), true},
        {"Linear direct", linearImpulseResponse(200)},
        {"Linear FFT, stereo", linearImpulseResponse(20000, 2)},
        {"LSTM", lstmDocument(2, 20)},
        {"ConvNet", convNetDocument(12)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto cost = costOf(row.model);
        ASSERT_TRUE(cost.complete);
        nam::ModelData data;
        nam::readModelDataFromText(row.model.dump(), data);
        const double weightBytes = 4.0 * (double) data.weights.size();
        long long peak = 0;
        {
            ScopedAllocationCounter counter;
            auto model = nam::createModel(std::move(data));
            model->reset(kRate, nam::limits::kPreparedBlockSize);
            if (row.switchesLevel)
                switchDownAndBack(*model);
            peak = counter.peakBytes();
        }
        // Beside the model: the weight list it is built from, the warm-up's blocks.
        const double switching = row.switchesLevel ? cost.levelSwitchBytes : 0.0;
        EXPECT_LE((double) peak, cost.memoryBytes + switching + weightBytes + 64 * 1024);
        EXPECT_LE(cost.memoryBytes, (row.container ? 1.5 : 1.1) * (double) peak + 64 * 1024);
    }
}

// Members of a container other than the running one are built but not prepared, so containers of
// many members load: eight gated WaveNets of three arrays (17 MB of file), eight copies of a small
// WaveNet whose history is long. Before, the figure counted every member prepared (539 MiB).
TEST(ModelCost, ContainersCountOnlyTheRunningMemberPrepared)
{
    struct Row
    {
        const char* name;
        json config;
    };
    const Row rows[] = {
        {"8 gated WaveNets of 3 arrays, 32/16/8 channels", gatedThreeArrays(32)},
        {"8 WaveNets of dilations up to 131072", longDilations(1 << 17)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The weights packed, as the loader holds them: the estimate needs only their count.
        const auto count = (size_t) orvel::test::weightCountOf(row.config);
        const json member = {{"version", "0.5.4"},
                             {"architecture", "WaveNet"},
                             {"config", row.config},
                             {"weights", json::binary(std::vector<std::uint8_t>(4 * count))},
                             {"sample_rate", kRate}};
        const auto alone = nam::estimateModelCost("WaveNet", row.config, kRate, count);
        const auto whole = costOf(container(std::vector<json>(8, member)));
        ASSERT_TRUE(whole.complete);
        EXPECT_NO_THROW(nam::limits::checkModelCost(whole));
        const double prepared = alone.memoryBytes - alone.builtBytes;
        EXPECT_NEAR(whole.memoryBytes, 8 * alone.builtBytes + prepared, 4096.0);
        EXPECT_EQ(whole.workPerSample, alone.workPerSample);
    }
}

TEST(ModelLimits, CostMessagesNameTheFigureAndTheLimit)
{
    const auto refusal =
        [](double memory, double work, double warmUp, double warmUpWork, bool complete = true, double built = 0.0)
    {
        nam::ModelCost cost;
        cost.memoryBytes = memory;
        cost.builtBytes = built;
        cost.workPerSample = work;
        cost.warmUpSamples = warmUp;
        cost.warmUpWork = warmUpWork;
        cost.complete = complete;
        return orvel::test::errorOf([&] { nam::limits::checkModelCost(cost); });
    };
    const double MiB = 1024.0 * 1024.0;
    EXPECT_EQ(refusal(512 * MiB, 4e5, 524288, 12e9), "(no exception)");
    EXPECT_EQ(refusal(2.1 * 1024 * MiB, 0, 0, 0), "Model needs 2.1 GiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_EQ(refusal(600 * MiB, 0, 0, 0), "Model needs 600 MiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_EQ(refusal(0, 3.26e6, 0, 0), "Model needs 3.3 million multiply-adds per sample; the limit is 400000.");
    EXPECT_EQ(refusal(0, 0, 3145729, 0), "Model needs 3.1 million samples of warm-up; the limit is 524288.");
    EXPECT_EQ(refusal(0, 0, 0, 2.5e12), "Model's warm-up needs 2500 billion multiply-adds; the limit is 12 billion.");
    // Memory first; a NaN figure is refused too.
    EXPECT_EQ(refusal(1024 * MiB, 1e9, 1e9, 1e20), "Model needs 1 GiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_NE(refusal(0, std::nan(""), 0, 0), "(no exception)");
    // An estimate that stopped where building refuses counts only what is built before.
    EXPECT_EQ(refusal(1e15, 1e15, 1e15, 1e15, false, 100 * MiB), "(no exception)");
    EXPECT_EQ(refusal(0, 0, 0, 0, false, 16 * 1024 * MiB),
              "Model needs 16 GiB of memory to be built; the limit is 512 MiB.");
}
