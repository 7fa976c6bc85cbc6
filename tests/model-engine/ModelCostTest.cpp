// A model's whole tree is costed from its configuration before any of it is built: memory once
// prepared for the runtime's blocks, work per sample and warm-up. A file beyond the limits is
// refused at once with a message naming the figure and the limit, having allocated little more
// than its text; real-shaped models load as before, and what they allocate is what the figure says.

#include "core/ModelCost.h"

#include "AllocationCounter.h"
#include "ModelShapes.h"
#include "ModelTestHelpers.h"
#include "RealShapedModels.h"
#include "TempModelFile.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"
#include "core/SlimmableModel.h"

#include <chrono>
#include <cmath>
#include <cstdint>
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
    const json array = {{"input_size", 1},      {"condition_size", 1}, {"channels", 2},
                        {"head_size", 1},       {"kernel_size", 3},    {"dilations", orvel::test::doublings(last)},
                        {"activation", "Tanh"}, {"gated", false},      {"head_bias", true}};
    return {{"layers", {array}}, {"head", nullptr}, {"head_scale", 0.02}};
}

// model with its weights packed as the loader holds them while it reads a file (their values do
// not matter to the estimate, and reading them one by one from the document is slow).
json packed(const json& model)
{
    json result = json::object();
    for (const auto& [key, value] : model.items())
        if (key != "weights")
            result[key] = value;
    result["weights"] = json::binary(std::vector<std::uint8_t>(4 * model["weights"].size()));
    return result;
}

// An accepted model's figures only checked against the limits (building and warming up the
// largest ones takes seconds under the sanitizers); a refused file loaded, to be refused as the
// loader refuses it, with a message matching `refusal`.
void expectTheLoadersVerdict(const nam::ModelCost& cost, const json& model, const std::string& refusal)
{
    if (refusal.empty())
        EXPECT_EQ(orvel::test::errorOf([&] { nam::limits::checkModelCost(cost); }), "(no exception)");
    else
    {
        const auto message = orvel::test::errorOf([&] { nam::createModelFromJson(packed(model)); });
        EXPECT_TRUE(std::regex_match(message, std::regex(refusal))) << message;
    }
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
    const std::string work =
        R"(Model needs [0-9.]+ billion multiply-adds per second of audio at 48000 Hz; the limit is 26 billion\.)";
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
         waveNet(2, 12000, 1, nullptr, 0.0, {{"type", "PReLU"}, {"negative_slopes", std::vector<double>(12000, 0.1)}}),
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
// each kind, the work limits (set from the engine's speed) at least 5 times (the warm-up's work
// counts the first touch of the memory a model holds); those models load and run as the runtime
// prepares them.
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
        EXPECT_LE(5 * cost.workPerSecond, nam::limits::kMaxWorkPerSecond);
        EXPECT_LE(20 * cost.warmUpSamples, nam::limits::kMaxWarmUpSamples);
        EXPECT_LE(5 * cost.warmUpWork, nam::limits::kMaxWarmUpWork);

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
        EXPECT_EQ(whole.workPerCall, alone.workPerCall);
    }
}

// The work figure is per second of audio at the rate the model runs, and counts what costs time
// there, each kind weighted by its speed on one core with the x86-64-v3 kernels
// (ModelShapesBench). The shapes that were accepted and played too slowly are refused; those
// trainers make stay well inside; the largest model of each family that is accepted plays at 1.5
// times real time or better alone and 1.0 or better through the whole chain (the speeds in the
// comments: alone, on that core). Each row gives where its figure sits against the limit and what
// the loader says.
TEST(ModelCost, TheWorkFigureCountsEachSecondAtTheModelsRate)
{
    using namespace orvel::test;
    const std::string work = R"(Model needs [0-9.]+ billion multiply-adds per second of audio at [0-9]+ Hz; )"
                             R"(the limit is 26 billion\.)";
    const ArrayShape gated27{27, 20, 3, 512, "gated"};
    const auto depthwise = [](int channels, int layers) {
        return waveNetOf({{channels, layers, 3, 512, "none", 0, true}});
    };
    const auto bottleneck = [](int channels, int layers) { return waveNetOf({{channels, layers, 3, 512, "none", 1}}); };
    struct Row
    {
        const char* name;
        json model;
        double low, high;    // workPerSecond / limit
        std::string refusal; // a regular expression; empty when accepted
    };
    const Row rows[] = {
        // At the work limit per sample before, declaring 192 kHz: they played at 0.40-0.60x, and
        // at 96 kHz at 0.86-1.23x.
        {"3 x 20 gated layers of 27 channels, 192 kHz", waveNetOf({gated27, gated27, gated27}, 192000.0), 4.36, 4.91,
         work},
        {"direct Linear of 99999 taps, 192 kHz", linearOf(99999, true, 192000.0), 22.8, 25.7, work},
        {"ConvNet of 98 channels, 20 blocks, 192 kHz", convNetOf(98, 20, 192000.0), 3.48, 3.92, work},
        {"27 channels of kernel 19 over 1 .. 512 twice, 192 kHz", waveNetOf({{27, 20, 19}}, 192000.0), 6.86, 7.74,
         work},
        {"3 x 20 gated layers of 27 channels, 96 kHz", waveNetOf({gated27, gated27, gated27}, 96000.0), 2.22, 2.5,
         work},
        {"direct Linear of 99999 taps, 96 kHz", linearOf(99999, true, 96000.0), 11.4, 12.8, work},
        {"ConvNet of 98 channels, 20 blocks, 96 kHz", convNetOf(98, 20, 96000.0), 1.76, 1.99, work},
        // Wide and shallow: 0.38-0.82x, moving hundreds of megabytes of layer buffers.
        {"1024 depthwise channels x 10 layers", depthwise(1024, 10), 5.95, 6.71, work},
        {"512 depthwise channels x 20 layers", depthwise(512, 20), 5.84, 6.59, work},
        {"256 depthwise channels x 40 layers", depthwise(256, 40), 5.83, 6.57, work},
        {"128 depthwise channels x 80 layers", depthwise(128, 80), 3.21, 3.62, work},
        {"1024 channels of bottleneck 1 x 10 layers", bottleneck(1024, 10), 1.59, 1.79, work},
        {"512 channels of bottleneck 1 x 41 layers", bottleneck(512, 41), 3.11, 3.51, work},
        // 304 layers of one unit: 1.05x alone.
        {"LSTM of 304 layers of 1 unit", lstmOf(304, 1), 1.59, 1.8, work},
        // The largest of a family that the limits accept, and one size more.
        {"64 channels x 27 layers (2.1x)", waveNetOf({{64, 27}}), 0.95, 1.0, ""},
        {"64 channels x 28 layers", waveNetOf({{64, 28}}), 1.0, 1.1, work},
        {"2 channels x 183 layers, 192 kHz (2.3x)", waveNetOf({{2, 183}}, 192000.0), 0.95, 1.0, ""},
        {"2 channels x 184 layers, 192 kHz", waveNetOf({{2, 184}}, 192000.0), 1.0, 1.1, work},
        {"27 gated channels x 49 layers (2.4x)", waveNetOf({{27, 49, 3, 512, "gated"}}), 0.95, 1.0, ""},
        {"ConvNet of 64 channels x 46 blocks (1.9x)", convNetOf(64, 46), 0.95, 1.0, ""},
        {"LSTM of 179 layers of 1 unit (2.1x)", lstmOf(179, 1), 0.95, 1.0, ""},
        {"LSTM of 180 layers of 1 unit", lstmOf(180, 1), 1.0, 1.1, work},
        {"LSTM of 1 x 168 (3.3x)", lstmOf(1, 168), 0.9, 1.0, ""},
        {"LSTM of 1 x 177: its gates leave the cache", lstmOf(1, 177), 2.0, 8.0, work},
        // Shapes trainers make, at 48 kHz and at 192 kHz.
        {"standard WaveNet (41x)", waveNetDocument(waveNetSize(16)), 0.0607, 0.0685, ""},
        {"standard WaveNet, 192 kHz", waveNetOf({{16, 10}, {8, 10}}, 192000.0), 0.177, 0.2, ""},
        {"WaveNet of 48 and 24 channels (6x)", waveNetOf({{48, 10}, {24, 10}}), 0.273, 0.308, ""},
        {"WaveNet of 64 and 32 channels, kernel 6 (2.2x)", waveNetOf({{64, 10, 6}, {32, 10, 6}}), 0.75, 0.846, ""},
        {"gated WaveNet of 32 and 16 channels (7x)", waveNetOf({{32, 10, 3, 512, "gated"}, {16, 10, 3, 512, "gated"}}),
         0.301, 0.339, ""},
        {"ConvNet of 32 channels (30-38x)", convNetOf(32, 10), 0.0676, 0.0762, ""},
        {"LSTM 2 x 64 (5-6x)", lstmOf(2, 64), 0.384, 0.433, ""},
        {"LSTM 1 x 128 (3-5x)", lstmOf(1, 128), 0.508, 0.573, ""},
        {"Linear impulse response of 48000 taps (120x)", linearOf(48000, false), 0.0202, 0.0228, ""},
        {"Linear impulse response of 48000 taps, 192 kHz", linearOf(48000, false, 192000.0), 0.0779, 0.0879, ""},
        {"container of slimmable WaveNets (40x)", containerOfSlimmableWaveNets(), 0.0607, 0.0685, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto cost = costOf(row.model);
        ASSERT_TRUE(cost.complete);
        const double share = cost.workPerSecond / nam::limits::kMaxWorkPerSecond;
        EXPECT_GE(share, row.low);
        EXPECT_LE(share, row.high);
        expectTheLoadersVerdict(cost, row.model, row.refusal);
    }
}

// The same model costs in proportion to the rate it declares (the runtime runs it at that rate),
// but for its calls, which the runtime makes as often whatever the rate; a file without a rate
// runs at 48 kHz, and one beyond what the runtime takes counts at the runtime's bounds (it is
// refused there before it plays).
TEST(ModelCost, TheRateAModelRunsAtSetsItsWorkPerSecond)
{
    using orvel::test::waveNetOf;
    const auto at = [](double rate)
    {
        json model = waveNetOf({{16, 10}, {8, 10}}, rate);
        if (rate <= 0.0)
            model.erase("sample_rate");
        return orvel::test::costOf(model);
    };
    const auto none = at(-1.0), r44 = at(44100.0), r48 = at(48000.0), r96 = at(96000.0), r192 = at(192000.0);
    const double calls = r48.workPerCall * nam::limits::kModelCallsPerSecond;
    EXPECT_GT(calls, 0.0);
    EXPECT_EQ(none.workPerSecond, r48.workPerSecond);
    EXPECT_DOUBLE_EQ(r44.workPerSecond - calls, (r48.workPerSecond - calls) * 44100.0 / 48000.0);
    EXPECT_DOUBLE_EQ(r96.workPerSecond - calls, 2.0 * (r48.workPerSecond - calls));
    EXPECT_DOUBLE_EQ(r192.workPerSecond - calls, 4.0 * (r48.workPerSecond - calls));
    EXPECT_EQ(at(384000.0).workPerSecond, r192.workPerSecond);
    EXPECT_EQ(at(8000.0).workPerSecond, at(32000.0).workPerSecond);
    EXPECT_EQ(r192.workRate, 192000.0);
}

// A model's warm-up work counts its warm-up in whole prepared blocks and the first touch of every
// byte it holds (page faults and zeroing: about 6.5 ns a byte here), so that a model at the
// warm-up limit loads in under a second (the times in the comments: the reset with its warm-up on
// one core). Before, a WaveNet of 256 channels whose history holds 117 MB counted 1.3 billion and
// took 0.6-0.9 s; a model at the old limit took up to 1.9 s.
TEST(ModelCost, TheWarmUpCountsTheFirstTouchOfWhatAModelHolds)
{
    using namespace orvel::test;
    const std::string warmUp = R"(Model's warm-up needs [0-9.]+ billion multiply-adds; the limit is 40 billion\.)";
    const auto longHistory = [](int channels) { return waveNetOf({{channels, 15, 2, 16384, "none", 1}}); };
    struct Row
    {
        const char* name;
        json model;
        double low, high; // warmUpWork / limit
        std::string refusal;
    };
    const Row rows[] = {
        {"128 channels over dilations to 16384, 58 MB (0.25-0.36 s)", longHistory(128), 0.5, 0.56, ""},
        {"192 channels over dilations to 16384, 88 MB (0.64-0.68 s)", longHistory(192), 0.75, 0.84, ""},
        {"256 channels over dilations to 16384, 117 MB", longHistory(256), 1.07, 1.2, warmUp},
        {"LSTM 1 x 64 at 192 kHz: 96000 samples", lstmOf(1, 64, 192000.0), 0.171, 0.193, ""},
        {"standard WaveNet (0.02 s)", waveNetDocument(waveNetSize(16)), 0.061, 0.069, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto cost = costOf(row.model);
        ASSERT_TRUE(cost.complete);
        EXPECT_GE(cost.warmUpWork, nam::ModelCost::kWarmUpWorkPerTouchedByte * cost.memoryBytes);
        const double share = cost.warmUpWork / nam::limits::kMaxWarmUpWork;
        EXPECT_GE(share, row.low);
        EXPECT_LE(share, row.high);
        expectTheLoadersVerdict(cost, row.model, row.refusal);
    }
}

TEST(ModelLimits, CostMessagesNameTheFigureAndTheLimit)
{
    const auto refusal = [](double memory, double work, double warmUp, double warmUpWork, bool complete = true,
                            double built = 0.0, double rate = 48000.0)
    {
        nam::ModelCost cost;
        cost.memoryBytes = memory;
        cost.builtBytes = built;
        cost.workPerSecond = work;
        cost.workRate = rate;
        cost.warmUpSamples = warmUp;
        cost.warmUpWork = warmUpWork;
        cost.complete = complete;
        return orvel::test::errorOf([&] { nam::limits::checkModelCost(cost); });
    };
    const double MiB = 1024.0 * 1024.0;
    EXPECT_EQ(refusal(512 * MiB, 26e9, 524288, 40e9), "(no exception)");
    EXPECT_EQ(refusal(2.1 * 1024 * MiB, 0, 0, 0), "Model needs 2.1 GiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_EQ(refusal(600 * MiB, 0, 0, 0), "Model needs 600 MiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_EQ(refusal(0, 3.26e10, 0, 0),
              "Model needs 32.6 billion multiply-adds per second of audio at 48000 Hz; the limit is 26 billion.");
    EXPECT_EQ(refusal(0, 8.8e10, 0, 0, true, 0, 192000.0),
              "Model needs 88 billion multiply-adds per second of audio at 192000 Hz; the limit is 26 billion.");
    EXPECT_EQ(refusal(0, 2.75e10, 0, 0, true, 0, 44100.0),
              "Model needs 27.5 billion multiply-adds per second of audio at 44100 Hz; the limit is 26 billion.");
    EXPECT_EQ(refusal(0, 0, 3145729, 0), "Model needs 3.1 million samples of warm-up; the limit is 524288.");
    EXPECT_EQ(refusal(0, 0, 0, 2.5e12), "Model's warm-up needs 2500 billion multiply-adds; the limit is 40 billion.");
    // Memory first; a NaN figure is refused too.
    EXPECT_EQ(refusal(1024 * MiB, 1e9, 1e9, 1e20), "Model needs 1 GiB of memory once prepared; the limit is 512 MiB.");
    EXPECT_NE(refusal(0, std::nan(""), 0, 0), "(no exception)");
    // An estimate that stopped where building refuses counts only what is built before.
    EXPECT_EQ(refusal(1e15, 1e15, 1e15, 1e15, false, 100 * MiB), "(no exception)");
    EXPECT_EQ(refusal(0, 0, 0, 0, false, 16 * 1024 * MiB),
              "Model needs 16 GiB of memory to be built; the limit is 512 MiB.");
}
