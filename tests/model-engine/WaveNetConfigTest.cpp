/*
 * Checks how the WaveNet configuration parser reacts when a small valid JSON config is changed in
 * one place at a time. A table of such edits gives, for each, the exception family and the exact
 * message expected; for the JSON library's own type errors only the family is checked. Further
 * tests confirm four more things: parseConfig reports an unsupported slimmable method before any
 * other problem, absent keys and legacy spellings fill the parsed layer-array fields with fixed
 * defaults, parseFiLMParams reads each form a FiLM entry can take, and the LayerArrayParams
 * constructor rejects lists whose sizes disagree.
 */
#include "wavenet/WaveNetConfig.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

using nam::wavenet::GatingMode;
using nam::wavenet::parseWaveNetConfig;
using nlohmann::json;

namespace
{
// One layer array with two layers (dilations 1 and 2), a single kernel_size of 2, one Tanh for all
// layers and the legacy head_size/head_bias pair. Every case below starts from it and changes one
// thing, which is why each message names layer array 0 and a dilations size of 2.
json baseArray()
{
    return json::parse(R"({"input_size": 1, "condition_size": 1, "channels": 2, "kernel_size": 2,
                           "dilations": [1, 2], "activation": "Tanh", "head_size": 1, "head_bias": true})");
}

// Wraps the base array as the only entry of "layers" with head_scale 0.5, and only then runs
// change, so an edit can replace or erase keys at the top level as well as inside the array. Each
// call builds a fresh document, so no case sees another case's edits.
json configWith(const std::function<void(json&)>& change)
{
    json config = {{"layers", json::array({baseArray()})}, {"head_scale", 0.5}};
    change(config);
    return config;
}

// Which exception family a case expects. Runtime and invalidArgument cases also compare the
// message; jsonType cases (the JSON library's type_error from reading a value of the wrong JSON
// type) compare only the family.
enum class Kind
{
    runtime,
    invalidArgument,
    jsonType,
};

struct ErrorCase
{
    const char* name;
    std::function<void(json&)> change;
    Kind kind;
    const char* text; // exact text (not checked for the library's own errors)
};

// Returns a reference into the config, so the lambdas edit the first layer array in place rather
// than a copy.
json& array0(json& c)
{
    return c["layers"][0];
}

// Every case makes one change to the base, and the texts are compared whole, so they pin the sizes
// the parser reports. For example, "kernel_sizes count" gives one kernel for the two dilations,
// hence "(1) must match dilations size (2)".
const ErrorCase kErrorCases[] = {
    {"both kernel keys",
     [](json& c) {
         // The base still has kernel_size, so adding kernel_sizes leaves both keys present.
         array0(c)["kernel_sizes"] = {2, 2};
     },
     Kind::runtime, "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
    {"no kernel key", [](json& c) { array0(c).erase("kernel_size"); }, Kind::runtime,
     "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
    {"kernel_sizes not an array",
     [](json& c)
     {
         // kernel_size is erased first, so the only kernel key left is the non-array one, and the
         // type check fails rather than the both-keys check.
         array0(c).erase("kernel_size");
         array0(c)["kernel_sizes"] = 3;
     },
     Kind::runtime, "Layer array 0: kernel_sizes must be an array"},
    {"kernel_sizes count",
     [](json& c)
     {
         // With kernel_size removed, kernel_sizes is a valid array, but its length (1) is one
         // short of the two dilations.
         array0(c).erase("kernel_size");
         array0(c)["kernel_sizes"] = {2};
     },
     Kind::runtime, "Layer array 0: kernel_sizes array size (1) must match dilations size (2)"},
    {"activation count", [](json& c) { array0(c)["activation"] = {"Tanh"}; }, Kind::runtime,
     "Layer array 0: activation array size (1) must match dilations size (2)"},
    {"secondary too short while reading",
     [](json& c)
     {
         // Layer 1 is gated and looks up its secondary activation at index 1 of a one-entry list,
         // so the parser fails while reading, before any count comparison.
         array0(c)["gating_mode"] = {"none", "gated"};
         array0(c)["secondary_activation"] = {"ReLU"};
     },
     Kind::runtime, "Layer array 0: secondary_activation array size must be at least 2"},
    {"secondary count after reading",
     [](json& c)
     {
         // Here only layer 0 is gated and it finds its entry at index 0, so reading succeeds and
         // the later size comparison reports 1 against 2.
         array0(c)["gating_mode"] = {"gated", "none"};
         array0(c)["secondary_activation"] = {"ReLU"};
     },
     Kind::runtime, "Layer array 0: secondary_activation array size (1) must match dilations size (2)"},
    {"gating_mode count", [](json& c) { array0(c)["gating_mode"] = {"gated"}; }, Kind::runtime,
     "Layer array 0: gating_mode array size (1) must match dilations size (2)"},
    {"gating_mode capital", [](json& c) { array0(c)["gating_mode"] = "Gated"; }, Kind::runtime,
     "Invalid gating_mode: Gated"},
    {"head not an object", [](json& c) { array0(c)["head"] = 3; }, Kind::runtime,
     "Layer array 0: 'head' must be a JSON object"},
    {"head kernel 0",
     [](json& c) {
         // A head object with all three fields, but its kernel_size of 0 fails the lower bound of
         // 1.
         array0(c)["head"] = {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}};
     },
     Kind::runtime, "Layer array 0: head.kernel_size must be >= 1"},
    {"no head at all",
     [](json& c)
     {
         // A null head plus no head_size leaves neither the object form nor the legacy form, so
         // the message names both.
         array0(c)["head"] = nullptr;
         array0(c).erase("head_size");
     },
     Kind::runtime,
     "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
     "'head_bias'"},
    {"layer1x1 post FiLM without layer1x1",
     [](json& c)
     {
         // An empty FiLM object counts as active (see FiLMPointForms), which conflicts with an
         // inactive layer1x1.
         array0(c)["layer1x1"] = {{"active", false}, {"groups", 1}};
         array0(c)["layer1x1_post_film"] = json::object();
     },
     Kind::runtime, "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
    {"empty dilations", [](json& c) { array0(c)["dilations"] = json::array(); }, Kind::invalidArgument,
     "LayerArrayParams: kernel_sizes must not be empty"},
    {"no layer arrays", [](json& c) { c["layers"] = json::array(); }, Kind::runtime,
     "WaveNet config requires at least one layer array"},
    {"head in_channels",
     [](json& c)
     {
         // A top-level head whose in_channels (3) differs from the last array's head_size (1).
         c["head"] = {
             {"in_channels", 3}, {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "ReLU"}};
     },
     Kind::runtime, "WaveNet config: head.in_channels (3) must equal last layer's head_size (1)"},
    {"head kernel_sizes empty",
     [](json& c) {
         // The post-stack head needs at least one kernel size; an empty list is refused by the
         // parser itself.
         c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", json::array()}, {"activation", "ReLU"}};
     },
     Kind::runtime, "WaveNet config: head.kernel_sizes must be non-empty"},
    {"missing channels", [](json& c) { array0(c).erase("channels"); }, Kind::runtime,
     "WaveNet config: layer array 0 is missing \"channels\""},
    {"missing head_scale", [](json& c) { c.erase("head_scale"); }, Kind::runtime,
     "WaveNet config is missing \"head_scale\""},
    {"dilation beyond int",
     [](json& c) {
         // 1e12 does not fit an int, and the parser reports the range rather than reading a
         // truncated value.
         array0(c)["dilations"] = {1, 1e12};
     },
     Kind::runtime, "WaveNet config: dilations is out of range"},
    {"channels as text", [](json& c) { array0(c)["channels"] = "two"; }, Kind::jsonType, ""},
    {"gated as number", [](json& c) { array0(c)["gated"] = 1; }, Kind::jsonType, ""},
    {"FiLM as true", [](json& c) { array0(c)["conv_pre_film"] = true; }, Kind::jsonType, ""},
    {"unknown activation", [](json& c) { array0(c)["activation"] = "tanh"; }, Kind::runtime,
     "Unknown activation type: tanh"},
};
} // namespace

// Runs every table case. A case passes only if its exception's family matches and, except for
// library type errors, its text matches exactly. An exception of any other family escapes the loop
// and fails the test.
TEST(WaveNetConfig, ErrorTable)
{
    for (const auto& c : kErrorCases)
    {
        SCOPED_TRACE(c.name);
        const json config = configWith(c.change);
        try
        {
            parseWaveNetConfig(config, 48000.0);
            // Reached only when the edited config was accepted.
            ADD_FAILURE() << "accepted";
        }
        catch (const nlohmann::json::type_error&)
        {
            // The library's type errors have no fixed text here, so only the kind is compared.
            EXPECT_EQ(c.kind, Kind::jsonType);
        }
        catch (const std::invalid_argument& e)
        {
            // In the table only "empty dilations" ends here. kernel_size spread over zero
            // dilations gives an empty kernel list, which the LayerArrayParams constructor rejects
            // with invalid_argument rather than the parser's runtime_error.
            EXPECT_EQ(c.kind, Kind::invalidArgument);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(c.kind, Kind::runtime);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

// Erasing channels would give the "missing channels" error. Receiving the slimmable message
// instead shows that the method is checked before the layer arrays are read.
TEST(WaveNetConfig, SlimmableMethodIsCheckedFirst)
{
    json config = configWith(
        [](json& c)
        {
            array0(c)["slimmable"] = {{"method", "prune"}};
            array0(c).erase("channels"); // would fail later
        });
    try
    {
        nam::wavenet::parseConfig(config, 48000.0);
        // Marks the test failed and stops it if parseConfig accepts the config.
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "SlimmableWavenet: unsupported slimmable method 'prune'");
    }
    // This config differs from the base only by a slimmable entry with an empty method string, and
    // it still yields a non-null result.
    config = configWith([](json& c) { array0(c)["slimmable"] = {{"method", ""}}; });
    EXPECT_NE(nam::wavenet::parseConfig(config, 48000.0), nullptr);
}

// Parses a config that states only the required keys plus two legacy spellings, and checks every
// default the parser fills in. The negative sample rate is still accepted by parseWaveNetConfig.
TEST(WaveNetConfig, DefaultsAndLegacySpellings)
{
    auto parsed = parseWaveNetConfig(configWith(
                                         [](json& c)
                                         {
                                             // A single kernel_size is copied to each of the four
                                             // dilations, giving {3, 3, 3, 3}.
                                             array0(c)["kernel_size"] = 3;
                                             array0(c)["dilations"] = {1, 2, 4, 8};
                                             array0(c)["bottleneck"] = 2.7;    // truncated
                                             array0(c)["groups_input"] = true; // 1
                                         }),
                                     -1.0);
    // The config has no top-level in_channels or head, which gives one input channel and no
    // post-stack head.
    EXPECT_EQ(parsed.inChannels, 1);
    EXPECT_FALSE(parsed.withHead);
    // head_scale 0.5 is carried over as a float.
    EXPECT_EQ(parsed.headScale, 0.5f);
    const auto& p = parsed.layerArrays.at(0);
    EXPECT_EQ(p.kernelSizes, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(p.bottleneck, 2);
    EXPECT_EQ(p.groupsInput, 1);
    // groups_input_mixin is absent and defaults to 1.
    EXPECT_EQ(p.groupsInputMixin, 1);
    // Without a layer1x1 key, the layer 1x1 is active with one group.
    EXPECT_TRUE(p.layer1x1.active);
    EXPECT_EQ(p.layer1x1.groups, 1);
    EXPECT_FALSE(p.head1x1.active);
    // The inactive head 1x1 still reports out_channels equal to the array's channels (2).
    EXPECT_EQ(p.head1x1.outChannels, 2);
    // The legacy head_size/head_bias form implies a head kernel of 1 with dilation 1.
    EXPECT_EQ(p.headKernelSize, 1);
    EXPECT_EQ(p.headDilation, 1);
    // With no gating key every layer is ungated, and with no FiLM keys every FiLM point is
    // inactive.
    for (auto mode : p.gatingModes)
        EXPECT_EQ(mode, GatingMode::none);
    for (const auto& f : p.film)
        EXPECT_FALSE(f.active);

    // "gating_mode": "gated" without a secondary activation, and the legacy "gated": true
    // (which ignores "secondary_activation"), both give Sigmoid.
    for (auto change : {std::function<void(json&)>([](json& c) { array0(c)["gating_mode"] = "gated"; }),
                        std::function<void(json&)>(
                            [](json& c)
                            {
                                array0(c)["gated"] = true;
                                array0(c)["secondary_activation"] = "ReLU";
                            })})
    {
        // Each form is parsed on its own, and both layers of the array must come out gated with
        // Sigmoid as the secondary activation.
        auto gated = parseWaveNetConfig(configWith(change), 48000.0).layerArrays.at(0);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(gated.gatingModes[i], GatingMode::gated);
            EXPECT_EQ(gated.secondaryActivationConfigs[i].type, nam::activations::ActivationType::Sigmoid);
        }
    }
}

// Reads five FiLM points from one array, covering each form. false gives an inactive point. An
// empty object is active, with shift on and one group. An object with active false stays inactive
// while shift keeps its default of true. Explicit shift and groups are taken as given. An absent
// key yields an inactive point with shift off and one group.
TEST(WaveNetConfig, FiLMPointForms)
{
    json array = baseArray();
    array["conv_pre_film"] = false;
    array["conv_post_film"] = json::object();
    array["input_mixin_pre_film"] = {{"active", false}};
    array["activation_post_film"] = {{"shift", false}, {"groups", 2}};
    using nam::wavenet::parseFiLMParams;
    // Compares the three fields a FiLM point carries.
    auto same = [](nam::wavenet::FiLMParams f, bool active, bool shift, int groups)
    { return f.active == active && f.shift == shift && f.groups == groups; };
    EXPECT_TRUE(same(parseFiLMParams(array, "conv_pre_film"), false, false, 1));
    EXPECT_TRUE(same(parseFiLMParams(array, "conv_post_film"), true, true, 1));
    EXPECT_TRUE(same(parseFiLMParams(array, "input_mixin_pre_film"), false, true, 1));
    EXPECT_TRUE(same(parseFiLMParams(array, "activation_post_film"), true, false, 2));
    EXPECT_TRUE(same(parseFiLMParams(array, "head1x1_post_film"), false, false, 1));
}

// Calls the LayerArrayParams constructor directly, with dilations fixed at {1, 2} and one list
// size wrong per case. Each call must throw invalid_argument with the exact text, which names both
// sizes.
TEST(WaveNetConfig, LayerArrayParamsChecksItsLists)
{
    using nam::activations::ActivationConfig;
    // kernels is passed as given. activations, modes and secondaries are list lengths, filled with
    // default entries (modes all none). headKernel is the head kernel size.
    auto make = [](std::vector<int> kernels, size_t activations, size_t modes, size_t secondaries, int headKernel)
    {
        return nam::wavenet::LayerArrayParams(1, 1, 1, 1, headKernel, 2, 2, kernels, {1, 2},
                                              std::vector<ActivationConfig>(activations),
                                              std::vector<GatingMode>(modes, GatingMode::none), false, 1, 1, {}, {},
                                              std::vector<ActivationConfig>(secondaries), {});
    };
    struct Case
    {
        std::function<void()> build;
        const char* text;
    };
    const Case cases[] = {
        {[&] {
             // Every list is the right size but the head kernel is 0, so the head kernel check
             // fires alone.
             make({2, 2}, 2, 2, 2, 0);
         },
         "LayerArrayParams: head_kernel_size must be >= 1"},
        {[&] { make({2}, 2, 2, 2, 1); }, "LayerArrayParams: dilations size (2) must match kernel_sizes size (1)"},
        {[&] {
             // Three activation configs against two dilations.
             make({2, 2}, 3, 2, 2, 1);
         },
         "LayerArrayParams: dilations size (2) must match activation_configs size (3)"},
        {[&] {
             make({2, 2}, 2, 1, 2, 1);
         },
         "LayerArrayParams: dilations size (2) must match gating_modes size (1)"},
        {[&] {
             // An empty secondary list is refused even though every layer is ungated.
             make({2, 2}, 2, 2, 0, 1);
         },
         "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (0)"},
    };
    for (const auto& c : cases)
    {
        try
        {
            c.build();
            // Reached only without a throw; the expected text is printed to show which case was
            // accepted.
            ADD_FAILURE() << c.text;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}
