// Loading the LSTM, ConvNet and container architectures from model documents and files:
// registration, exact refusal texts, nested models and hostile sizes.

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "TempModelFile.h"
#include "container/ContainerModel.h"
#include "convnet/ConvNet.h"
#include "core/ConfigParserRegistry.h"
#include "core/ModelLoader.h"
#include "lstm/LSTM.h"
#include "runtime/NamRuntime.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using nlohmann::json;
using orvel::test::errorOf;

namespace
{
// Deterministic weights within ±0.3 and not all zero, so every load of a document gets the same
// numbers.
std::vector<float> ramp(size_t n)
{
    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = 0.3f * std::sin(0.7f * (float) i);
    return w;
}

// One layer, input size 1, hidden size 2, one output: 36 layer values and 3 head values.
json lstmModel(size_t weights = 39, json rate = 48000)
{
    // Worked count: 4·2·(1 + 2) + 4·2 + 2·2 = 36 for the layer and 2 + 1 = 3 for the head, the 39
    // named in the refusal text.
    json m = {{"version", "0.5.4"},
              {"architecture", "LSTM"},
              {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}}},
              {"weights", ramp(weights)}};
    // A null rate leaves sample_rate out; any other JSON value, even 1.5, is written as given.
    if (!rate.is_null())
        m["sample_rate"] = rate;
    return m;
}

json stereoLstmModel(json rate = 48000)
{
    // Starts from an empty list, then sets input 2, hidden 2 and two outputs: 4·2·4 + 8 + 4 = 44
    // layer values and 2·3 head values.
    json m = lstmModel(0, rate);
    m["config"] = {{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 2}, {"in_channels", 2}, {"out_channels", 2}};
    m["weights"] = ramp(4 * 2 * 4 + 8 + 4 + 2 * 3);
    return m;
}

// Channels 4, one input and one output, dilations (1, 2), no batch norm: 53 values.
json convnetModel(size_t weights = 53)
{
    return {{"version", "0.5.4"},
            {"architecture", "ConvNet"},
            {"config", {{"channels", 4}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}}},
            {"weights", ramp(weights)},
            {"sample_rate", 48000}};
}

// A container with no weights of its own; name lets one document load under either registered
// name, and a null rate omits sample_rate as in lstmModel.
json container(json submodels, json rate = 48000, const char* name = "SlimmableContainer")
{
    json m = {{"version", "0.7.0"},
              {"architecture", name},
              {"config", {{"submodels", std::move(submodels)}}},
              {"weights", json::array()}};
    if (!rate.is_null())
        m["sample_rate"] = rate;
    return m;
}

json entry(double maxValue, json model)
{
    return {{"max_value", maxValue}, {"model", std::move(model)}};
}

std::string loadError(const json& model)
{
    // errorOf yields the exception text, or "(no exception)" when loading succeeds.
    return errorOf([&] { nam::createModelFromJson(model); });
}

std::vector<float> runMono(nam::DSP& model, int frames)
{
    // A 0.5-amplitude sine on one input channel, processed in 128-frame blocks; only the first
    // output channel is returned.
    std::vector<float> x((size_t) frames);
    for (int t = 0; t < frames; ++t)
        x[(size_t) t] = 0.5f * std::sin(0.03f * (float) t);
    return orvel::test::processInBlocks(model, {x}, 128)[0];
}
} // namespace

TEST(ArchitectureRegistration, LSTMConvNetAndBothContainerNamesAreBuiltIn)
{
    // Registration is done explicitly so that count can be checked before any model is loaded.
    nam::ensureBuiltinConfigParsers();
    auto& registry = nam::getConfigParserRegistry();
    for (const char* name : {"LSTM", "ConvNet", "SlimmableContainer", "Container"})
        EXPECT_EQ(registry.count(name), 1u) << name;

    const json subs = json::array({entry(1.0, lstmModel())});
    // Both names must build a ContainerModel from the same submodel list.
    auto a = nam::createModelFromJson(container(subs, 48000, "SlimmableContainer"));
    auto b = nam::createModelFromJson(container(subs, 48000, "Container"));
    EXPECT_NE(dynamic_cast<nam::container::ContainerModel*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<nam::container::ContainerModel*>(b.get()), nullptr);
}

TEST(LSTMLoading, WeightCountAndWarmUpFromTheFile)
{
    struct Row
    {
        json model;
        std::string error;
        int warmUp;
    };
    // Warm-up is half the file's rate, 24000 at 48000 and 22050 at 44100, and 1 without a rate or
    // with 1.5; one surplus weight (40) is accepted, one too few is not.
    const Row rows[] = {
        {lstmModel(39), "(no exception)", 24000},
        {lstmModel(40), "(no exception)", 24000},
        {lstmModel(38), "LSTM: the weight list holds 38 values, but the configuration needs 39", 0},
        {lstmModel(39, 44100), "(no exception)", 22050},
        {lstmModel(39, nullptr), "(no exception)", 1},
        {lstmModel(39, 1.5), "(no exception)", 1},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(loadError(row.model), row.error) << row.model["weights"].size();
        // Documents that load are also written to disk and loaded through createModelFromFile,
        // which must report every weight in data, a surplus one included.
        if (row.error == "(no exception)")
        {
            orvel::test::TempModelFile file(row.model);
            nam::ModelData data;
            auto model = nam::createModelFromFile(file.path(), data);
            ASSERT_NE(dynamic_cast<nam::lstm::LSTM*>(model.get()), nullptr);
            EXPECT_EQ(model->getWarmUpSampleCount(), row.warmUp);
            EXPECT_EQ(data.weights.size(), row.model["weights"].size());
        }
    }
}

TEST(LSTMLoading, HostileSizesAreRefusedBeforeAllocating)
{
    // Each row overrides keys of the valid mono config, so only the listed values are hostile.
    auto with = [](json config)
    {
        json m = lstmModel();
        m["config"].update(config);
        return m;
    };
    struct Row
    {
        json model;
        std::string error;
    };
    // The first row sits at both limits and is refused by its weight count: layer one needs 4·H·(1
    // + H) + 6·H and each of the other 1023 needs 4·H·2H + 6·H, plus H + 1 for the head, which for
    // H = 65536 sums to 35167595200513. Later rows fail their range check, and the text value
    // fails in the JSON library.
    const Row rows[] = {
        {with({{"hidden_size", 65536}, {"num_layers", 1024}}),
         "LSTM: the weight list holds 39 values, but the configuration needs 35167595200513"},
        {with({{"hidden_size", 100000}}), "LSTM hidden_size is 100000; it must be from 0 to 65536."},
        {with({{"input_size", 2000000000}}), "LSTM input_size is 2000000000; it must be from 0 to 65536."},
        {with({{"num_layers", 2000000000}, {"hidden_size", 0}}),
         "LSTM num_layers is 2000000000; it must be from 0 to 1024."},
        {with({{"in_channels", 1000000}}), "LSTM in_channels is 1000000; it must be from 1 to 1024."},
        {with({{"num_layers", -3}}), "LSTM num_layers is -3; it must be from 0 to 1024."},
        {with({{"num_layers", "2"}}), "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& row : rows)
    {
        // Refusal is checked through createModelFromFile, on a document written to disk.
        orvel::test::TempModelFile file(row.model);
        nam::ModelData data;
        EXPECT_EQ(errorOf([&] { nam::createModelFromFile(file.path(), data); }), row.error) << row.model["config"];
    }
}

TEST(ConvNetLoading, WeightCountMustMatch)
{
    // Unlike LSTM, ConvNet refuses a surplus weight as well as a missing one.
    EXPECT_EQ(loadError(convnetModel(53)), "(no exception)");
    EXPECT_EQ(loadError(convnetModel(52)), "Didn't touch all the weights when initializing ConvNet");
    EXPECT_EQ(loadError(convnetModel(54)), "Didn't touch all the weights when initializing ConvNet");
    auto model = nam::createModelFromJson(convnetModel());
    EXPECT_NE(dynamic_cast<nam::convnet::ConvNet*>(model.get()), nullptr);
    EXPECT_EQ(model->getWarmUpSampleCount(), 4);
}

TEST(ContainerLoading, RefusesBadSubmodelLists)
{
    const json lstm = lstmModel();
    // Each bad document starts from a valid container and changes one thing.
    auto withSubmodels = [](json value)
    {
        json m = container(json::array());
        m["config"]["submodels"] = std::move(value);
        return m;
    };
    json noSubmodelsKey = container(json::array());
    noSubmodelsKey["config"] = json::object();
    json configNotObject = container(json::array());
    configNotObject["config"] = "submodels";

    struct Row
    {
        const char* name;
        json model;
        std::string error;
    };
    // A missing, empty or non-array list and a non-object config share one message, while
    // malformed entries fail inside the JSON library with its own text. Two entries at 0.5 are
    // refused, so the order must be strictly ascending. The 768000 Hz limit applies even with no
    // outer rate or a matching one, and a submodel's own errors, its version check included, pass
    // through unchanged.
    const Row rows[] = {
        {"empty", container(json::array()), "SlimmableContainer: 'submodels' must be a non-empty array"},
        {"missing", noSubmodelsKey, "SlimmableContainer: 'submodels' must be a non-empty array"},
        {"not an array", withSubmodels(json::object()), "SlimmableContainer: 'submodels' must be a non-empty array"},
        {"config not an object", configNotObject, "SlimmableContainer: 'submodels' must be a non-empty array"},
        {"element not an object", withSubmodels({3}), "[json.exception.type_error.304] cannot use at() with number"},
        {"no max_value", withSubmodels({{{"model", lstm}}}),
         "[json.exception.out_of_range.403] key 'max_value' not found"},
        {"no model", withSubmodels({{{"max_value", 1}}}), "[json.exception.out_of_range.403] key 'model' not found"},
        {"max_value text", withSubmodels({{{"max_value", "1"}, {"model", lstm}}}),
         "[json.exception.type_error.302] type must be number, but is string"},
        {"unsorted", container({entry(0.5, lstm), entry(0.5, lstm), entry(1.0, lstm)}),
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {"last below 1", container({entry(0.99, lstm)}), "ContainerModel: last submodel max_value must be >= 1.0"},
        {"rate mismatch", container({entry(0.5, lstmModel(39, 44100)), entry(1.0, lstm)}),
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {"absurd rate without outer rate", container({entry(1.0, lstmModel(39, 4e9))}, nullptr),
         "ContainerModel: submodel sample rate 4e+09 is above 768000 Hz"},
        {"absurd rate matching the outer one", container({entry(1.0, lstmModel(39, 4e9))}, 4e9),
         "ContainerModel: submodel sample rate 4e+09 is above 768000 Hz"},
        {"channel counts differ", container({entry(0.5, lstm), entry(1.0, stereoLstmModel())}),
         "ContainerModel: submodels must all have the same channel counts"},
        {"nested failure passes through", container({entry(1.0, lstmModel(30))}),
         "LSTM: the weight list holds 30 values, but the configuration needs 39"},
        {"nested version",
         container({entry(1.0,
                          [&]
                          {
                              json m = lstm;
                              m["version"] = "0.8.0";
                              return m;
                          }())}),
         "Model config is an unsupported version 0.8.0."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(loadError(row.model), row.error) << row.name;
}

TEST(ContainerLoading, AcceptsAbsentRatesAndStereoSubmodels)
{
    // A submodel without a rate is accepted beside one at 48000, and with no outer rate, submodels
    // at 44100 and 96000 are accepted together.
    EXPECT_EQ(loadError(container({entry(0.5, lstmModel(39, nullptr)), entry(1.0, lstmModel())})), "(no exception)");
    EXPECT_EQ(loadError(container({entry(0.5, lstmModel(39, 44100)), entry(1.0, lstmModel(39, 96000))}, nullptr)),
              "(no exception)");
    // Channel counts come from the submodels: two stereo LSTMs give 2 in and 2 out.
    auto stereo = nam::createModelFromJson(container({entry(0.3, stereoLstmModel()), entry(1, stereoLstmModel())}));
    EXPECT_EQ(stereo->getInputChannels(), 2);
    EXPECT_EQ(stereo->getOutputChannels(), 2);
}

TEST(ContainerLoading, ContainersNestOnlyUpToTheLoaderLimit)
{
    json model = lstmModel();
    // Depths 2 to 8 add seven containers, eight levels counting the LSTM; one more container makes
    // nine and is refused.
    for (int depth = 2; depth <= 8; ++depth)
        model = container({entry(1.0, model)});
    EXPECT_EQ(loadError(model), "(no exception)"); // 7 containers around one LSTM: 8 levels
    EXPECT_EQ(loadError(container({entry(1.0, model)})), "Model nesting is deeper than 8 levels.");
}

TEST(ContainerLoading, RunsItsLastSubmodelAtFullSize)
{
    json small = lstmModel();
    // Hidden size 3 needs 4·3·4 + 18 + 4 = 70 weights, where 18 = 4·3 + 2·3.
    json large = lstmModel(0);
    large["config"]["hidden_size"] = 3;
    large["weights"] = ramp(4 * 3 * 4 + 18 + 4);
    // The small model sits at 0.5 and the large at 1.0; with no slim level chosen, the box must
    // match large alone sample for sample.
    auto box = nam::createModelFromJson(container({entry(0.5, small), entry(1.0, large)}));
    auto alone = nam::createModelFromJson(large);
    EXPECT_EQ(box->getWarmUpSampleCount(), 24000);
    box->reset(48000.0, 128);
    alone->reset(48000.0, 128);
    EXPECT_EQ(runMono(*box, 1000), runMono(*alone, 1000));

    // This block runs after runMono, so the counter measures steady-state processing only.
    std::vector<float> x(128, 0.25f), y(128);
    float* in[] = {x.data()};
    float* out[] = {y.data()};
    orvel::test::ScopedAllocationCounter counter;
    box->process(in, out, 128);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);

    auto* slim = dynamic_cast<nam::SlimmableModel*>(box.get());
    ASSERT_NE(slim, nullptr);
    // Only levels below full size are listed: 0.5 appears, the last entry's 1.0 does not.
    EXPECT_EQ(slim->getSlimLevels(), (std::vector<double>{0.5}));
}

TEST(ArchitectureRuntime, EachArchitectureRunsInTheRuntimeWithoutAllocating)
{
    // Mono, stereo and a mixed ConvNet/LSTM container all run through the same two-channel buffer.
    const json models[] = {
        lstmModel(),
        convnetModel(),
        container({entry(0.5, lstmModel()), entry(1.0, lstmModel())}),
        container({entry(1.0, stereoLstmModel())}),
        container({entry(0.5, convnetModel()), entry(1.0, lstmModel())}),
    };
    for (const auto& document : models)
    {
        auto runtime = std::make_shared<NamRuntime>(nam::createModelFromJson(document), 44100.0, 48000.0);
        std::vector<float> left(128), right(128);
        float* channels[] = {left.data(), right.data()};
        bool finite = true;
        // The counter starts once the runtime and buffers exist; the sine is rewritten into both
        // channels before each block because process works on them in place.
        orvel::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block)
        {
            for (int i = 0; i < 128; ++i)
                left[(size_t) i] = right[(size_t) i] = 0.5f * std::sin(0.05f * (float) (block * 128 + i));
            runtime->process(channels, 2, 128, 1.0f, false);
            for (int i = 0; i < 128; ++i)
                finite = finite && std::isfinite(left[(size_t) i]) && std::isfinite(right[(size_t) i]);
        }
        EXPECT_EQ(counter.allocations(), 0) << document["architecture"];
        EXPECT_EQ(counter.frees(), 0);
        EXPECT_TRUE(finite);
    }
}
