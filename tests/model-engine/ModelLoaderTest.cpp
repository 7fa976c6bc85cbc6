/*
 * Tests the model loader end to end: version acceptance and its warnings, the order in which
 * readModelData reports a broken document, optional metadata, loading from files, how weights are
 * narrowed to float, very large models, the config-parser registry, and the nesting guard with its
 * warm-up override. Most tests start from linearModel's valid document and change one part.
 * StderrCapture redirects std::cerr so warnings can be compared exactly, and messageOf turns a
 * thrown std::exception into its text. The probe architecture is registered once per process and
 * builds nested models through createModelFromJson itself.
 */
#include "core/ModelLoader.h"

#include "ModelTestHelpers.h"
#include "TempModelFile.h"
#include "WaveNetModelJson.h"
#include "core/BuiltinArchitectures.h"
#include "core/ConfigParserRegistry.h"
#include "core/VersionSupport.h"
#include "linear/Linear.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

using nlohmann::json;
using orvel::test::TempModelFile;

namespace
{
// The smallest valid Linear document: receptive field 2 with no bias, so it takes exactly two
// weights.
json linearModel(const std::string& version = "0.5.0")
{
    return json{{"version", version},
                {"architecture", "Linear"},
                {"config", {{"receptive_field", 2}, {"bias", false}}},
                {"weights", {1.0, 0.5}}};
}

// Captures what the engine writes to standard error while alive.
class StderrCapture
{
public:
    // captured is declared before previous, so the stream exists before cerr is pointed at its
    // buffer.
    StderrCapture() : previous(std::cerr.rdbuf(captured.rdbuf())) {}
    // Restores the saved buffer so cerr never writes into the string stream after it is destroyed.
    ~StderrCapture() { std::cerr.rdbuf(previous); }
    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};

// The text of the exception fn throws ("<none>" when it throws nothing).
std::string messageOf(const std::function<void()>& fn)
{
    // Only exceptions derived from std::exception are caught; anything else escapes and fails the
    // test.
    try
    {
        fn();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "<none>";
}

// The exact warning text, with its trailing line feed, as it is expected on standard error.
std::string partialLine(const std::string& v)
{
    return "Model config is a partially-supported version " + v + ". Continuing with partial support.\n";
}

std::string unsupported(const std::string& v)
{
    return "Model config is an unsupported version " + v + ".";
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Versions

TEST(ModelVersion, SupportTable)
{
    struct Row
    {
        std::string version;
        std::string error; // empty: loads
        bool warns;
    };
    const std::string longVersion(100000, '7');
    // Versions 0.5.0 through 0.7.0 load silently, "00.7.0" included, and later 0.7 patches load
    // with a warning. A missing component, a prefix, trailing whitespace and the empty string are
    // refused as unsupported. A component too large for its type gets its own out-of-range message
    // instead.
    const Row rows[] = {
        {"0.5.0", "", false},
        {"0.6.3", "", false},
        {"0.7.0", "", false},
        {"00.7.0", "", false},
        {"0.7.1", "", true},
        {"0.7.12", "", true},
        {"0.4.9", unsupported("0.4.9"), false},
        {"0.8.0", unsupported("0.8.0"), false},
        {"1.0.0", unsupported("1.0.0"), false},
        {"0.7", unsupported("0.7"), false},
        {"v0.7.0", unsupported("v0.7.0"), false},
        {"0.7.0 ", unsupported("0.7.0 "), false},
        {"0.7.0\n", unsupported("0.7.0\n"), false},
        {"", unsupported(""), false},
        {"0.5.99999999999", "Version string out of range: 0.5.99999999999", false},
        // Too long for the pattern; the message repeats only the start of it.
        {longVersion, unsupported(std::string(128, '7') + "..."), false},
    };
    for (const auto& row : rows)
    {
        // A fresh capture for each row, so one row's warning cannot appear in another row's
        // expected output.
        StderrCapture err;
        // The row label is cut to 20 characters so the 100000-character version does not flood the
        // failure output.
        EXPECT_EQ(messageOf([&] { nam::checkModelVersion(row.version); }), row.error.empty() ? "<none>" : row.error)
            << row.version.substr(0, 20);
        EXPECT_EQ(err.text(), row.warns ? partialLine(row.version) : "") << row.version.substr(0, 20);
    }
}

// The two failures differ in type: an overlong component throws std::out_of_range, and an
// unsupported version throws std::runtime_error.
TEST(ModelVersion, OutOfRangeIsStdOutOfRange)
{
    EXPECT_THROW(nam::checkModelVersion("0.5.99999999999"), std::out_of_range);
    EXPECT_THROW(nam::checkModelVersion("0.4.9"), std::runtime_error);
}

TEST(ModelVersion, ParseSplitsAtTheFirstTwoFullStops)
{
    const auto v = nam::parseModelVersion("12.34.56");
    EXPECT_EQ(v.major, 12);
    EXPECT_EQ(v.minor, 34);
    EXPECT_EQ(v.patch, 56);

    // Non-numeric components and a missing third component both throw std::invalid_argument with
    // the whole string in the message.
    EXPECT_THROW(nam::parseModelVersion("a.b.c"), std::invalid_argument);
    EXPECT_EQ(messageOf([] { nam::parseModelVersion("a.b.c"); }), "Invalid version string: a.b.c");
    EXPECT_EQ(messageOf([] { nam::parseModelVersion("1.2"); }), "Invalid version string: 1.2");
    EXPECT_EQ(messageOf([] { nam::parseModelVersion("1.-2.3"); }), "Negative version component: 1.-2.3");
    // A major component beyond the integer range throws std::out_of_range rather than wrapping.
    EXPECT_THROW(nam::parseModelVersion("99999999999.0.0"), std::out_of_range);
}

TEST(ModelVersion, PartialVersionWarnsOnceWhileReadingAndOnceWhileBuilding)
{
    TempModelFile file(linearModel("0.7.1"));
    nam::ModelData data;
    StderrCapture err;
    auto model = nam::createModelFromFile(file.path(), data);
    ASSERT_NE(model, nullptr);
    // The version is checked once when the document is read and again when the model is built, so
    // the warning appears twice.
    EXPECT_EQ(err.text(), partialLine("0.7.1") + partialLine("0.7.1"));
}

// ---------------------------------------------------------------------------------------------
// Reading a document: what is refused, and which error comes first

TEST(ModelReading, ErrorsAreReportedInReadingOrder)
{
    struct Row
    {
        const char* name;
        std::function<void(json&)> damage;
        std::string error;
    };
    // Each row breaks the document in two ways, and the expected message names the check that runs
    // first: version before weights, config before weights, and weights before architecture. Wrong
    // types fail inside nlohmann's conversions with that library's own text. An array document
    // fails at the first string lookup.
    const Row rows[] = {
        {"bad version before missing weights",
         [](json& m)
         {
             m["version"] = "0.4.0";
             m.erase("weights");
         },
         unsupported("0.4.0")},
        {"missing version",
         [](json& m)
         {
             m.erase("version");
             m.erase("weights");
         },
         "Corrupted model file is missing \"version\"."},
        {"missing config before missing weights",
         [](json& m)
         {
             m.erase("config");
             m.erase("weights");
         },
         "Corrupted model file is missing \"config\"."},
        {"missing weights before missing architecture",
         [](json& m)
         {
             m.erase("weights");
             m.erase("architecture");
         },
         "Corrupted model file is missing weights."},
        {"missing architecture", [](json& m) { m.erase("architecture"); },
         "Corrupted model file is missing \"architecture\"."},
        {"version not a string", [](json& m) { m["version"] = 5; },
         "[json.exception.type_error.302] type must be string, but is number"},
        {"weights not numbers",
         [](json& m) {
             m["weights"] = {1, "x"};
         },
         "[json.exception.type_error.302] type must be number, but is string"},
        {"weights not an array", [](json& m) { m["weights"] = "1,2"; },
         "[json.exception.type_error.302] type must be array, but is string"},
        {"boolean weight",
         [](json& m) {
             m["weights"] = {true, 0.5};
         },
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"sample rate not a number", [](json& m) { m["sample_rate"] = "48k"; },
         "[json.exception.type_error.302] type must be number, but is string"},
        {"document not an object",
         [](json& m) {
             m = json::array({1, 2});
         },
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
    };
    for (const auto& row : rows)
    {
        // A fresh valid document for each row, so the damage done by one row never carries over.
        json model = linearModel();
        row.damage(model);
        nam::ModelData data;
        EXPECT_EQ(messageOf([&] { nam::readModelData(model, data); }), row.error) << row.name;
    }
}

TEST(ModelReading, UnknownArchitectureIsRefusedByName)
{
    // Architecture names must match exactly, so lower-case or respaced forms of the built-in names
    // find no parser.
    for (const char* name : {"linear", "lstm", "convnet", "wavenet", "container", "Slimmable Container"})
    {
        json model = linearModel();
        model["architecture"] = name;
        EXPECT_EQ(messageOf([&] { nam::createModelFromJson(model); }),
                  std::string("No config parser registered for architecture: ") + name);
    }
}

TEST(ModelReading, MetadataIsReadWhenPresentAndNotNull)
{
    struct Row
    {
        const char* name;
        json metadata; // discarded: no "metadata" key
        std::string error;
        bool loudness, input, output;
    };
    // Each level is reported only when its key exists and is not null. Metadata that is null or an
    // array gives none of them. A present level of the wrong type throws and no model is returned.
    const Row rows[] = {
        {"absent", json(json::value_t::discarded), "", false, false, false},
        {"null", nullptr, "", false, false, false},
        {"all three", {{"loudness", -18.5}, {"input_level_dbu", 12.25}, {"output_level_dbu", 3}}, "", true, true, true},
        {"null loudness", {{"loudness", nullptr}, {"output_level_dbu", 1e300}}, "", false, false, true},
        {"empty array", json::array(), "", false, false, false},
        {"string loudness",
         {{"loudness", "loud"}},
         "[json.exception.type_error.302] type must be number, but is string",
         false,
         false,
         false},
        {"boolean level",
         {{"input_level_dbu", true}},
         "[json.exception.type_error.302] type must be number, but is boolean",
         false,
         false,
         false},
    };
    for (const auto& row : rows)
    {
        json model = linearModel();
        if (!row.metadata.is_discarded())
            model["metadata"] = row.metadata;
        std::unique_ptr<nam::DSP> dsp;
        EXPECT_EQ(messageOf([&] { dsp = nam::createModelFromJson(model); }), row.error.empty() ? "<none>" : row.error)
            << row.name;
        // A row that threw leaves dsp empty, so there is nothing to inspect.
        if (!dsp)
            continue;
        EXPECT_EQ(dsp->hasLoudness(), row.loudness) << row.name;
        EXPECT_EQ(dsp->hasInputLevel(), row.input) << row.name;
        EXPECT_EQ(dsp->hasOutputLevel(), row.output) << row.name;
        // Only the "all three" row sets loudness. The integer 3 given as the output level reads
        // back as 3.0f.
        if (row.loudness)
        {
            EXPECT_EQ(dsp->getLoudness(), -18.5);
            EXPECT_EQ(dsp->getInputLevel(), 12.25f);
            EXPECT_EQ(dsp->getOutputLevel(), 3.0f);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(ModelFile, MissingPathFailsWithLineFeedEndedMessage)
{
    nam::ModelData data;
    // The message ends in a line feed, unlike the other loader errors.
    EXPECT_EQ(messageOf([&] { nam::createModelFromFile("/nonexistent/dir/amp.nam", data); }),
              "Config file doesn't exist!\n");
}

TEST(ModelFile, LinearFileLoadsFillsDataAndRuns)
{
    json model = linearModel("0.6.0");
    // Receptive field 3 with bias takes four weights: three taps and then the bias.
    model["config"] = {{"receptive_field", 3}, {"bias", true}, {"implementation", "Direct"}};
    model["weights"] = {1.0, 0.5, -0.25, 0.125};
    model["sample_rate"] = 44100;
    model["metadata"] = {{"loudness", -20.0}, {"name", "test amp"}};
    TempModelFile file(model);

    nam::ModelData data;
    auto dsp = nam::createModelFromFile(file.path(), data);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(data.version, "0.6.0");
    EXPECT_EQ(data.architecture, "Linear");
    EXPECT_EQ(data.config, model["config"]);
    EXPECT_EQ(data.metadata, model["metadata"]);
    EXPECT_EQ(data.weights, (std::vector<float>{1.0f, 0.5f, -0.25f, 0.125f})); // the caller keeps its weights
    EXPECT_EQ(data.sampleRate, 44100.0);

    // The concrete type must be Linear, which confirms the architecture name chose the parser.
    ASSERT_NE(dynamic_cast<nam::Linear*>(dsp.get()), nullptr);
    EXPECT_EQ(dsp->getExpectedSampleRate(), 44100.0);
    EXPECT_TRUE(dsp->hasLoudness());
    EXPECT_EQ(dsp->getLoudness(), -20.0);

    // A maximum block of 8 frames covers the 5-frame block processed below.
    dsp->reset(44100.0, 8);
    std::vector<float> in{1, 0, 0, 0, 2}, out(5);
    float* i[] = {in.data()};
    float* o[] = {out.data()};
    dsp->process(i, o, 5);
    // With taps 1, 0.5 and -0.25 on the current and two earlier samples plus bias 0.125: out[0] =
    // 1 + 0.125 = 1.125, out[1] = 0.5 + 0.125 = 0.625, out[2] = -0.25 + 0.125 = -0.125, out[3] =
    // 0.125 (bias only), and out[4] = 2 + 0.125 = 2.125.
    EXPECT_EQ(out, (std::vector<float>{1.125f, 0.625f, -0.125f, 0.125f, 2.125f}));
}

TEST(ModelFile, WithoutSampleRateTheRateIsMinusOne)
{
    TempModelFile file(linearModel());
    nam::ModelData data;
    auto dsp = nam::createModelFromFile(file.path(), data);
    // Without a "sample_rate" key both the data and the model report -1, and metadata stays null.
    EXPECT_EQ(data.sampleRate, -1.0);
    EXPECT_EQ(dsp->getExpectedSampleRate(), -1.0);
    EXPECT_TRUE(data.metadata.is_null());
}

// ---------------------------------------------------------------------------------------------
// Large files

// Weights go from the file's text straight into floats: each is its number narrowed to float,
// whatever form the text gives it.
TEST(ModelFile, WeightsAreTheirNumbersNarrowedToFloat)
{
    // These texts cover the hard cases: negative zero, 2^24 + 1 (not exact in float), the 64-bit
    // integer extremes, a value that underflows to zero, the smallest subnormal, a value just
    // below the midpoint of 1 and the next float, a many-digit value, and the largest float of
    // either sign.
    const std::vector<std::string> texts = {"0",
                                            "-0.0",
                                            "1",
                                            "-7",
                                            "16777217",
                                            "-9223372036854775808",
                                            "18446744073709551615",
                                            "0.1",
                                            "-2.5e-3",
                                            "1e-50",
                                            "1.4e-45",
                                            "1.00000005960464477539",
                                            "123456789.123456789",
                                            "3.4028234663852886e38",
                                            "-3.4028234663852886E+38"};
    std::string list;
    for (const auto& t : texts)
        list += (list.empty() ? "" : ",") + t;
    // The receptive field equals the weight count and bias is off, so every listed number is read
    // as a weight.
    TempModelFile file(R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":)" +
                       std::to_string(texts.size()) + R"(,"bias":false},"weights":[)" + list + "]}");

    nam::ModelData data;
    ASSERT_NE(nam::createModelFromFile(file.path(), data), nullptr);
    ASSERT_EQ(data.weights.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        // The expected value is the text parsed as a double and then narrowed. Comparing bit
        // patterns copied with memcpy makes the sign of zero and the exact rounding count.
        const auto expected = (float) std::strtod(texts[i].c_str(), nullptr);
        std::uint32_t got = 0, want = 0;
        std::memcpy(&got, &data.weights[i], sizeof(float));
        std::memcpy(&want, &expected, sizeof(float));
        EXPECT_EQ(got, want) << texts[i];
    }
}

// Far larger than real captures, and still loaded: a million weights, and a container of
// WaveNets with their metadata whose running submodel is the same model loaded on its own.
TEST(ModelFile, LargeRealModelsLoad)
{
    // Short numbers, written directly: the text of a million weights is the test's cost.
    std::vector<float> taps((size_t) 1 << 20);
    std::string text = R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":)" +
                       std::to_string(taps.size()) + R"(,"bias":false},"weights":[)";
    std::string eighths[17];
    // Each of the 17 texts is produced once and reused, so building the million-weight text costs
    // only appends.
    for (int k = 0; k < 17; ++k)
        eighths[k] = json((float) (k - 8) / 8.0f).dump();
    for (size_t i = 0; i < taps.size(); ++i)
    {
        taps[i] = (float) ((int) (i % 17) - 8) / 8.0f;
        text += eighths[i % 17];
        // A comma goes between weights; after the last weight the array and the object are closed.
        text += i + 1 < taps.size() ? "," : "]}";
    }
    TempModelFile linearFile(text);
    nam::ModelData linearData;
    ASSERT_NE(nam::createModelFromFile(linearFile.path(), linearData), nullptr);
    EXPECT_EQ(linearData.weights, taps);

    const json metadata = {
        {"date", {{"year", 2026}, {"month", 3}, {"day", 14}, {"hour", 9}, {"minute", 41}, {"second", 7}}},
        {"loudness", -18.25},
        {"gain", 0.61},
        {"name", "Crunch channel, gain 6"},
        {"modeled_by", "someone"},
        {"gear_type", "amp"},
        {"gear_make", "Maker"},
        {"gear_model", "Model 50"},
        {"tone_type", "crunch"},
        {"input_level_dbu", 12.0},
        {"output_level_dbu", 6.5},
        {"training",
         {{"settings", {{"fit_cab", false}, {"ignore_checks", false}}},
          {"data",
           {{"latency",
             {{"manual", nullptr},
              {"calibration",
               {{"algorithm_version", 1},
                {"delays", {12, 12, 13}},
                {"safety_factor", 1},
                {"recommended", 11},
                {"warnings", {{"matches_lookahead", false}, {"disagreement_too_high", false}}}}}}},
            {"checks", {{"version", 3}, {"passed", true}}}}},
          {"validation_esr", 0.0041}}},
    };
    json submodels = json::array();
    json largest;
    // Three WaveNet submodels with 4, 8 and 16 channels under max values 0.25, 0.5 and 1.0. When
    // the loop ends, largest holds the 16-channel one.
    const std::pair<double, int> sizes[] = {{0.25, 4}, {0.5, 8}, {1.0, 16}};
    for (const auto& [maxValue, channels] : sizes)
    {
        json config = orvel::test::standardWaveNetConfig();
        // Layer 1's input size is kept equal to layer 0's channel count so the changed config
        // still fits together.
        config["layers"][0]["channels"] = channels;
        config["layers"][1]["input_size"] = channels;
        largest = orvel::test::waveNetModel(
            config, orvel::test::randomWeights(orvel::test::weightCountOf(config), (unsigned) channels));
        largest["metadata"] = metadata;
        submodels.push_back({{"max_value", maxValue}, {"model", largest}});
    }
    // The container carries no weights of its own; its submodels hold them all.
    TempModelFile containerFile(json{{"version", "0.7.0"},
                                     {"architecture", "SlimmableContainer"},
                                     {"config", {{"submodels", submodels}}},
                                     {"metadata", metadata},
                                     {"weights", json::array()},
                                     {"sample_rate", 48000}});
    nam::ModelData containerData;
    auto container = nam::createModelFromFile(containerFile.path(), containerData);
    ASSERT_NE(container, nullptr);
    // The container's metadata is kept whole, nested objects and nulls included.
    EXPECT_EQ(containerData.metadata, metadata);
    auto alone = nam::createModelFromJson(largest);

    // 600 samples are not a multiple of 128, so the last block holds 88 frames and tests a partial
    // block.
    std::vector<float> x(600);
    for (size_t t = 0; t < x.size(); ++t)
        x[t] = 0.5f * (float) std::sin(0.03 * (double) t);
    container->reset(48000.0, 128);
    alone->reset(48000.0, 128);
    // Outputs must match exactly, not just within a tolerance, between the container and its
    // 16-channel submodel loaded alone.
    EXPECT_EQ(orvel::test::processInBlocks(*container, {x}, 128), orvel::test::processInBlocks(*alone, {x}, 128));
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST(ConfigParserRegistry, HoldsTheBuiltinsAndRefusesDuplicates)
{
    auto& registry = nam::getConfigParserRegistry();
    for (const auto& builtin : nam::getBuiltinArchitectures())
        EXPECT_EQ(registry.count(builtin.name), 1u) << builtin.name;
    EXPECT_EQ(registry.count("Linear"), 1u);
    // Registering an existing name throws instead of replacing the parser.
    EXPECT_EQ(messageOf([] { nam::registerConfigParser("Linear", nam::linear::parseConfig); }),
              "Config parser already registered for: Linear");

    // Only "Container" is missing after start-up (unless an earlier test already added it):
    // the first call adds it, later calls change nothing.
    const auto before = registry.size();
    const auto containerBefore = registry.count("Container");
    nam::ensureBuiltinConfigParsers();
    EXPECT_EQ(registry.count("Container"), 1u);
    // The size grows by one only when "Container" was absent before, and the second call leaves it
    // unchanged.
    EXPECT_EQ(registry.size(), before + 1 - containerBefore);
    nam::ensureBuiltinConfigParsers();
    EXPECT_EQ(registry.size(), before + 1 - containerBefore);
    EXPECT_EQ(registry.count("Linear"), 1u);
}

namespace
{
// A model that can hold a nested model, to probe the loader's nesting guard and warm-up
// override. Its config: {"inner": <model object>} and/or {"throw": true}.
class ProbeModel : public nam::DSP
{
public:
    // Holds the nested model that create built, so tests can inspect its warm-up setting.
    ProbeModel(std::unique_ptr<nam::DSP> innerModel) : nam::DSP(1, 1, -1.0), inner(std::move(innerModel)) {}
    std::unique_ptr<nam::DSP> inner;
};

class ProbeConfig : public nam::ModelConfig
{
public:
    json config;
    // The weights and sample rate are ignored. "throw" makes building fail on purpose, and "inner"
    // is built through createModelFromJson, which places it under the loader's nesting count and
    // warm-up default.
    std::unique_ptr<nam::DSP> create(std::vector<float>&&, double) override
    {
        if (config.contains("throw"))
            throw std::runtime_error("probe failed");
        std::unique_ptr<nam::DSP> inner;
        if (config.contains("inner"))
            inner = nam::createModelFromJson(config["inner"]);
        return std::make_unique<ProbeModel>(std::move(inner));
    }
};

json probeModel(json config)
{
    return json{{"version", "0.5.0"},
                {"architecture", "OrvelTestProbe"},
                {"config", std::move(config)},
                {"weights", json::array()}};
}

// Builds levels probes in total: nestedProbe(1) is one bare probe, and each pass wraps the
// previous model in one more.
json nestedProbe(int levels)
{
    json model = probeModel(json::object());
    for (int i = 1; i < levels; ++i)
        model = probeModel({{"inner", model}});
    return model;
}

void registerProbe()
{
    // A function-local static runs the registration only once per process, since a second
    // registration under the same name would throw.
    static const bool registered = []
    {
        nam::registerConfigParser("OrvelTestProbe",
                                  [](const json& config, double)
                                  {
                                      auto c = std::make_unique<ProbeConfig>();
                                      c->config = config;
                                      return std::unique_ptr<nam::ModelConfig>(std::move(c));
                                  });
        return true;
    }();
    (void) registered;
}
} // namespace

TEST(NestedModels, NestingBeyondTheLimitIsRefusedAndTheCountRecovers)
{
    registerProbe();
    // Eight levels is the most allowed, and a ninth level is refused.
    EXPECT_NE(nam::createModelFromJson(nestedProbe(8)), nullptr);
    EXPECT_EQ(messageOf([] { nam::createModelFromJson(nestedProbe(9)); }), "Model nesting is deeper than 8 levels.");
    EXPECT_NE(nam::createModelFromJson(nestedProbe(8)), nullptr); // the guard unwound after the throw
}

TEST(NestedModels, WarmUpOverrideReachesNestedModelsAndIsRestored)
{
    registerProbe();
    ASSERT_TRUE(nam::getDefaultWarmUpOnReset());
    // The false argument overrides the warm-up default while this call builds its models.
    auto top = nam::createModelFromJson(nestedProbe(2), false);
    auto* probe = dynamic_cast<ProbeModel*>(top.get());
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(probe->inner, nullptr);
    // The inner model was built while the override was in force, so it does not warm up on reset.
    EXPECT_FALSE(probe->inner->getWarmUpOnReset());
    EXPECT_TRUE(top->getWarmUpOnReset()); // set back to the default in force before the call
    EXPECT_TRUE(nam::getDefaultWarmUpOnReset());

    // A build that throws must still put the default back.
    EXPECT_THROW(nam::createModelFromJson(probeModel({{"throw", true}}), false), std::runtime_error);
    EXPECT_TRUE(nam::getDefaultWarmUpOnReset());

    TempModelFile file(nestedProbe(2));
    nam::ModelData data;
    // Loading from a file takes the same override and applies it to nested models too.
    auto fromFile = nam::createModelFromFile(file.path(), data, false);
    // A reference dynamic_cast throws std::bad_cast if the file did not produce a ProbeModel.
    EXPECT_FALSE(dynamic_cast<ProbeModel&>(*fromFile).inner->getWarmUpOnReset());
    EXPECT_TRUE(nam::getDefaultWarmUpOnReset());
}
