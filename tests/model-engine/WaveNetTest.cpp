/*
 * Tests the WaveNet engine and its layer class. Each model is built by parsing a JSON config and
 * creating the engine with the given weights, then run from silence in fixed-size blocks. Its
 * output is compared with a separate double-precision reference pass over many configurations at
 * block sizes 1, 64 and 1024, and with a small fixture worked out by hand. Further tests pin
 * construction error messages, warm-up sample counts, the last weight's role as output scale,
 * layer-level identities for a missing layer 1x1 and for gating and blending, allocation-free
 * processing, and the splitting of an oversized block.
 */
#include "wavenet/WaveNet.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "WaveNetModelJson.h"
#include "WaveNetReference.h"
#include "wavenet/Layer.h"
#include "wavenet/WaveNetConfig.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>

using nlohmann::json;
using orvel::test::Signal;

namespace
{
// Parses the config and creates the engine at the same rate; the weights vector is moved into
// create.
std::unique_ptr<nam::DSP> build(const json& config, std::vector<float> weights, double rate = 48000.0)
{
    auto parsed = nam::wavenet::parseConfig(config, rate);
    return parsed->create(std::move(weights), rate);
}

Signal randomSignal(int channels, size_t frames, unsigned seed)
{
    // A seeded generator, so every run sees the same input.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Signal x((size_t) channels, std::vector<double>(frames));
    for (auto& row : x)
        for (auto& v : row)
            v = (float) dist(rng); // representable in float: the engine sees the same input
    return x;
}

// Runs the engine from silence (no warm-up) in blocks of blockSize.
Signal runEngine(nam::DSP& model, const Signal& x, int blockSize)
{
    // Sizing first means every block that processInBlocks passes fits the buffers.
    model.setMaxBlockSize(blockSize);
    // The engine takes float rows and the reference double rows; the values are already
    // representable in float.
    std::vector<std::vector<float>> in;
    for (const auto& row : x)
        in.emplace_back(row.begin(), row.end());
    Signal y;
    for (const auto& row : orvel::test::processInBlocks(model, in, blockSize))
        y.emplace_back(row.begin(), row.end());
    return y;
}

// Three layers with kernel 3 and dilations {1, 3, 2}. update overwrites matching top-level keys,
// so extra can replace any default, such as activation or kernel_size.
json array(int inputSize, int conditionSize, int channels, int headSize, json extra = json::object())
{
    json a = {{"input_size", inputSize}, {"condition_size", conditionSize},
              {"channels", channels},    {"kernel_size", 3},
              {"dilations", {1, 3, 2}},  {"activation", "Tanh"},
              {"head_size", headSize},   {"head_bias", true}};
    a.update(extra);
    return a;
}

json config(std::vector<json> arrays, json extra = json::object())
{
    // head_scale 0.02 is written into every config. extra can add in_channels, head or
    // condition_dsp, or replace head_scale.
    json c = {{"layers", arrays}, {"head_scale", 0.02}};
    c.update(extra);
    return c;
}

struct ReferenceCase
{
    std::string name;
    json config;
    // The number of input rows the case needs: 1, or the in_channels it sets.
    int inChannels;
};

std::vector<ReferenceCase> referenceCases()
{
    // The order matters: the entry at index 7 is a placeholder that is filled after the list is
    // built.
    std::vector<ReferenceCase> cases = {
        {"dense", config({array(1, 1, 4, 2)}), 1},
        {"grouped",
         config({array(1, 1, 4, 2,
                       {{"groups_input", 2},
                        {"layer1x1", {{"active", true}, {"groups", 2}}},
                        {"head1x1", {{"active", true}, {"out_channels", 4}, {"groups", 2}}}})}),
         1},
        {"depthwise",
         config({array(4, 4, 4, 1, {{"groups_input", 4}, {"groups_input_mixin", 4}})}, {{"in_channels", 4}}), 4},
        {"gated", config({array(1, 1, 4, 2, {{"bottleneck", 3}, {"gating_mode", "gated"}})}), 1},
        {"blended",
         config({array(1, 1, 4, 2,
                       {{"gating_mode", "blended"},
                        {"secondary_activation", "Hardtanh"},
                        {"activation", {"ReLU", "SiLU", "Fasttanh"}}})}),
         1},
        {"mixed gating and parameterised activations",
         config({array(
             1, 1, 3, 2,
             {{"gating_mode", {"none", "gated", "blended"}},
              {"activation", {{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3}}}, "Softsign", "Tanh"}},
              {"secondary_activation", {"Sigmoid", {{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, "Sigmoid"}}})}),
         1},
        {"no layer 1x1", config({array(1, 1, 3, 3, {{"layer1x1", {{"active", false}, {"groups", 1}}}})}), 1},
        {"kernel sizes per layer", json(), 1}, // filled below
        {"two arrays, head kernel and dilation",
         config({array(1, 1, 4, 3),
                 array(4, 1, 3, 1,
                       {{"head", {{"out_channels", 1}, {"kernel_size", 2}, {"bias", true}, {"head_dilation", 2}}}})}),
         1},
        {"post-stack head",
         config({array(1, 1, 4, 3)}, {{"head",
                                       {{"in_channels", 3},
                                        {"channels", 3},
                                        {"out_channels", 2},
                                        {"kernel_sizes", {2, 1}},
                                        {"activation", "Softsign"}}}}),
         1},
    };
    // kernel sizes per layer (kernel_size replaced by kernel_sizes)
    {
        json a = array(1, 1, 3, 1);
        a.erase("kernel_size");
        // Per-layer kernels 1, 4 and 2 for the three dilations.
        a["kernel_sizes"] = {1, 4, 2};
        // cases[7] must stay the "kernel sizes per layer" entry; a case added earlier in the list
        // would shift it and this line would overwrite another case.
        cases[7].config = config({a});
    }
    // Layers take the register-blocked products (conv and mixin as one product, Tanh and the
    // head sum applied as it is stored), with the FiLM points that keep it; 12 and 20 rows end in
    // a partial vector.
    cases.push_back({"16 channels, Tanh, fused product", config({array(1, 1, 16, 8)}), 1});
    cases.push_back({"8 channels, gated, conv_pre and input_mixin_pre FiLM",
                     config({array(1, 1, 8, 8,
                                   {{"bottleneck", 4},
                                    {"gating_mode", "gated"},
                                    {"conv_pre_film", {{"shift", true}}},
                                    {"input_mixin_pre_film", {{"shift", false}}},
                                    {"head1x1", {{"active", true}, {"out_channels", 8}, {"groups", 2}}}})}),
                     1});
    // The second array's 20 channels match the first array's head_size of 20, and its input_size
    // of 12 matches the first array's channels.
    cases.push_back({"12 channels, gated (24 rows), then 20 channels",
                     config({array(1, 1, 12, 20, {{"gating_mode", "gated"}}), array(12, 1, 20, 1)}), 1});
    // The first array's head_size of 8 matches the second array's channels.
    cases.push_back({"16 then 8 channels, Tanh with activation_post FiLM",
                     config({array(1, 1, 16, 8, {{"activation_post_film", {{"shift", true}}}}), array(16, 1, 8, 1)}),
                     1});
    // Conditioning: a small WaveNet maps the input to two condition rows.
    {
        // The condition model outputs two rows (head_size 2), matching condition_size 2 in the
        // main array.
        const json conditionConfig = config({array(1, 1, 2, 2)});
        // Seed 99 fixes the condition model's own weights, which are stored inside the document
        // rather than in the main weight list.
        const auto w = orvel::test::randomWeights(orvel::test::weightCountOf(conditionConfig), 99, 0.3f, 0.9f);
        cases.push_back(
            {"conditioning",
             config({array(1, 2, 3, 1)}, {{"condition_dsp", orvel::test::waveNetModel(conditionConfig, w)}}), 1});
    }
    // Each FiLM point, with and without shift (blended layers without shift, for G = 2 widths).
    const char* points[] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                            "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                            "layer1x1_post_film",    "head1x1_post_film"};
    // Eight FiLM points, each with and without shift, give 16 cases. Two input channels,
    // bottleneck 2 and an active head 1x1 give every point, head1x1_post_film included, something
    // to act on.
    for (const char* point : points)
        for (bool shift : {true, false})
        {
            json extra = {{"bottleneck", 2},
                          {"head1x1", {{"active", true}, {"out_channels", 2}, {"groups", 1}}},
                          {point, {{"shift", shift}}}};
            if (!shift)
                extra["gating_mode"] = "blended";
            // The case name gives the point and the shift setting; the signal has two rows to
            // match in_channels 2.
            cases.push_back({std::string(point) + (shift ? " with shift" : " without shift"),
                             config({array(2, 2, 3, 2, extra)}, {{"in_channels", 2}}), 2});
        }
    return cases;
}
} // namespace

// The engine against an independent double-precision forward pass, from silence, with random
// weights, at block sizes 1, 64 and 1024 (so across many ring rewinds). Tolerance: 2e-4 of the
// output's peak (float arithmetic through several layers).
TEST(WaveNet, MatchesReferenceForwardPass)
{
    const auto cases = referenceCases();
    // The seed advances twice per case, so weights and input never share a seed and no two cases
    // reuse one.
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(c.config), seed++, 0.3f, 0.7f);
        const json document = orvel::test::waveNetModel(c.config, weights);
        // 2100 samples: more than two blocks of the largest size, 1024.
        const Signal x = randomSignal(c.inChannels, 2100, seed++);
        const Signal expected = orvel::test::referenceWaveNet(document, x);
        // Starting the peak at 1e-3 keeps the tolerance above zero when the reference output is
        // tiny.
        double peak = 1e-3;
        for (const auto& row : expected)
            for (double v : row)
                peak = std::max(peak, std::abs(v));
        for (int block : {1, 64, 1024})
        {
            SCOPED_TRACE("block " + std::to_string(block));
            // A fresh model for each block size, so no state from the previous run carries over.
            auto model = build(c.config, weights);
            const Signal y = runEngine(*model, x, block);
            // Stops the case if the channel counts differ, before the loop below indexes expected
            // by y's size.
            ASSERT_EQ(y.size(), expected.size());
            double worst = 0.0;
            for (size_t ch = 0; ch < y.size(); ++ch)
                for (size_t t = 0; t < y[ch].size(); ++t)
                    worst = std::max(worst, std::abs(y[ch][t] - expected[ch][t]));
            EXPECT_LT(worst, 2e-4 * peak) << "peak " << peak;
        }
    }
}

// One array, channels 2, kernel size 2, one layer, ReLU, layer 1x1 by default, head of one
// channel with bias: 24 weights, and an output computable by hand.
TEST(WaveNet, HandComputedFixture)
{
    const json c = json::parse(R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "kernel_size": 2,
        "dilations": [1], "activation": "ReLU", "head": {"out_channels": 1, "kernel_size": 1, "bias": true}}],
        "head_scale": 99})");
    const std::vector<float> w = {
        1,   -1,                         // rechannel: r = (x, -x)
        0,   1,    0,   0, 0.5, 0, 0, 0, // conv: row 0 = x(t), row 1 = 0.5 x(t-1)
        0,   0.25,                       // conv bias
        0,   1,                          // input mixin: (0, x)
        1,   0,    0,   1, 0,   0,       // layer 1x1 and its bias
        1,   2,    0.5,                  // head rechannel and bias
        0.5,                             // head scale (not the configuration's 99)
    };
    // 24 is the exact count this config needs; one fewer is refused below.
    ASSERT_EQ(w.size(), 24u);
    auto model = build(c, w);
    // z0 = x(t), z1 = x(t) + 0.5 x(t-1) + 0.25; y = 0.5 (relu z0 + 2 relu z1 + 0.5).
    const Signal y = runEngine(*model, {{1, -2, 3, 0}}, 4);
    // Traced: t0, x=1, z=(1, 1.25), y=0.5(1+2.5+0.5)=2. t1, x=-2, z=(-2, -1.25), both clipped,
    // y=0.5x0.5=0.25. t2, x=3, z=(3, 2.25), y=0.5(3+4.5+0.5)=4. t3, x=0, z=(0, 1.75),
    // y=0.5(0+3.5+0.5)=2. Every value is exact in float, so equality is exact.
    EXPECT_EQ(y[0], (std::vector<double>{2.0, 0.25, 4.0, 2.0}));

    // One weight short of 24 is refused with runtime_error.
    EXPECT_THROW(build(c, std::vector<float>(w.begin(), w.end() - 1)), std::runtime_error);
}

namespace
{
struct ModelErrorCase
{
    const char* name;
    json config;
    int weightDelta; // weights given minus weights needed
    const char* text;
};
} // namespace

// Each case builds with a chosen weight surplus or deficit, or with a config the model refuses,
// and compares the whole message.
TEST(WaveNet, ConstructionErrorTable)
{
    const json base = config({array(1, 1, 2, 1)});
    // The number of weights the valid base needs; the two weight cases are built from it.
    const long long n = orvel::test::weightCountOf(base);
    const json twoOutputs = config({array(1, 1, 2, 2)});
    // A condition model with two outputs and one input; the configs below that use it expect one
    // condition row or two input channels.
    const json conditionDsp =
        orvel::test::waveNetModel(twoOutputs, orvel::test::randomWeights(orvel::test::weightCountOf(twoOutputs), 5));
    const std::string shortText =
        "Weight mismatch: provided " + std::to_string(n - 1) + " weights, but the model expects more.";
    // Too many weights are caught after assignment, so this text states both the count assigned
    // and the count given.
    const std::string longText =
        "Weight mismatch: assigned " + std::to_string(n) + " weights, but " + std::to_string(n + 1) + " were provided.";
    const ModelErrorCase cases[] = {
        {"one weight short", base, -1, shortText.c_str()},
        {"one weight too many", base, 1, longText.c_str()},
        {"array channels against previous head_size", config({array(1, 1, 2, 3), array(2, 1, 2, 1)}), 0,
         "channels of layer 1 (2) doesn't match head_size of preceding layer (3!\n"},
        {"condition DSP outputs", config({array(1, 1, 2, 1)}, {{"condition_dsp", conditionDsp}}), 0,
         "condition_size of layer 0 (1) doesn't match output channels of condition DSP (2!\n"},
        {"condition DSP inputs", config({array(2, 2, 2, 1)}, {{"condition_dsp", conditionDsp}, {"in_channels", 2}}), 0,
         "input channels of WaveNet (2) don't match input channels of condition DSP (1!\n"},
        {"bottleneck without layer 1x1",
         config({array(1, 1, 2, 1, {{"bottleneck", 1}, {"layer1x1", {{"active", false}, {"groups", 1}}}})}), 0,
         "When layer1x1.active is false, bottleneck (1) must equal channels (2)"},
        {"head 1x1 FiLM without head 1x1", config({array(1, 1, 2, 1, {{"head1x1_post_film", json::object()}})}), 0,
         "Do not use post-head 1x1 FiLM if there is no head 1x1"},
        {"groups not dividing channels", config({array(1, 1, 2, 1, {{"groups_input", 3}})}), 0,
         "in_channels (2) must be divisible by numGroups (3)"},
        {"first input_size", config({array(2, 1, 2, 1)}), 0,
         "WaveNet: input_size of layer array 0 (2) must equal in_channels (1)"},
        {"condition_size without condition DSP", config({array(1, 2, 2, 1)}), 0,
         "WaveNet: condition_size of layer array 0 (2) must equal in_channels (1) when there is no condition DSP"},
        {"later input_size", config({array(1, 1, 4, 2), array(3, 1, 2, 1)}), 0,
         "WaveNet: input_size of layer array 1 (3) must equal the channels of layer array 0 (4)"},
        {"later head width",
         config({array(1, 1, 4, 2),
                 array(4, 1, 2, 1, {{"head1x1", {{"active", true}, {"out_channels", 3}, {"groups", 1}}}})}),
         0, "WaveNet: head width of layer array 1 (3) must equal the head_size of layer array 0 (2)"},
        {"absurd channels", config({array(1, 1, 1000000, 1)}), 0,
         "WaveNet: layer array 0 channels must be between 1 and 1024 (got 1000000)"},
        {"zero head_size", config({array(1, 1, 2, 0)}), 0, "Channel counts must be positive" /* DSP base: 0 outputs */},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            long long count = 0;
            try
            {
                count = orvel::test::weightCountOf(c.config);
            }
            catch (const std::exception&)
            {
                count = 1; // the model refuses the configuration before it counts the weights
            }
            // count + weightDelta weights from seed 3: exact, one short or one over.
            build(c.config, orvel::test::randomWeights(count + c.weightDelta, 3));
            ADD_FAILURE() << "accepted";
        }
        catch (const std::exception& e)
        {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

// Each expected count is (kernel - 1) x dilation summed over the layers, plus one. For example,
// ten layers of kernel 3 over dilations 1 to 512 give 2 x 1023 + 1 = 2047.
TEST(WaveNet, WarmUpSampleCounts)
{
    const json tenLayers = {{"input_size", 1},      {"condition_size", 1},
                            {"channels", 2},        {"head_size", 1},
                            {"head_bias", false},   {"kernel_size", 3},
                            {"activation", "Tanh"}, {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}}};
    json withHeadKernel = tenLayers;
    withHeadKernel.erase("head_size");
    // A head kernel of 3 at dilation 2 adds (3 - 1) x 2 = 4, giving 2051.
    withHeadKernel["head"] = {{"out_channels", 1}, {"kernel_size", 3}, {"bias", false}, {"head_dilation", 2}};
    const json conditionConfig = config({array(1, 1, 2, 1)}); // receptive field 2 x (1 + 3 + 2) = 12
    const json conditionDsp = orvel::test::waveNetModel(
        conditionConfig, orvel::test::randomWeights(orvel::test::weightCountOf(conditionConfig), 1));
    struct Case
    {
        const char* name;
        json config;
        int expected;
    };
    // A post-stack head with kernels 3 and 2 adds 2 + 1, giving 2050. The condition model adds its
    // own 12 + 1 to the stack's 2046.
    const Case cases[] = {
        {"one array", config({tenLayers}), 2047},
        {"standard model", orvel::test::standardWaveNetConfig(), 4093},
        {"head kernel 3, dilation 2", config({withHeadKernel}), 2051},
        {"post-stack head",
         config({tenLayers},
                {{"head", {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {3, 2}}, {"activation", "ReLU"}}}}),
         2050},
        {"condition DSP", config({tenLayers}, {{"condition_dsp", conditionDsp}}), 13 + 2046},
    };
    for (const auto& c : cases)
    {
        auto model = build(c.config, orvel::test::randomWeights(orvel::test::weightCountOf(c.config), 2));
        EXPECT_EQ(model->getWarmUpSampleCount(), c.expected) << c.name;
    }
}

// Only the last weight differs between the two models, so comparing their outputs isolates it as
// the output scale. The config's head_scale of 123 does not enter.
TEST(WaveNet, ScalesByTheLastWeightAndHasTheLastHeadSizeOutputs)
{
    const json c = config({array(1, 1, 3, 2)}, {{"head_scale", 123.0}});
    auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(c), 8, 0.3f, 1.0f);
    auto unit = build(c, weights);
    weights.back() = -0.5f;
    auto half = build(c, weights);
    // Two output channels: the head_size of the only array.
    EXPECT_EQ(unit->getOutputChannels(), 2);
    const Signal x = randomSignal(1, 300, 4);
    const Signal a = runEngine(*unit, x, 64), b = runEngine(*half, x, 64);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < 300; ++t)
            EXPECT_NEAR(b[ch][t], -0.5 * a[ch][t], 1e-6);
}

// A single layer with layer 1x1 off. Its output must equal its input exactly, and its head output
// is tanh of the conv plus the mixed-in condition.
TEST(WaveNetLayer, WithoutLayer1x1TheResidualPassesThroughAndHeadIsActivatedZ)
{
    const json c = config({array(1, 1, 2, 2, {{"layer1x1", {{"active", false}, {"groups", 1}}}})});
    auto parsed = nam::wavenet::parseWaveNetConfig(c, 48000.0);
    nam::wavenet::Layer layer(parsed.layerArrays[0], 0);
    // A copy of the layer's conv, taken before the weights are loaded. It gets the same leading
    // weights from a second cursor below and serves as reference.
    nam::Conv1D reference = layer.getConv();
    // 16 weights: a 2x2 conv with kernel 3 (12), its bias (2) and a condition mixin of 2, with
    // none for a layer 1x1.
    const auto w = orvel::test::randomWeights(2 * 2 * 3 + 2 + 2, 6);
    nam::WeightCursor cursor(w);
    layer.setWeights(cursor);
    // The layer consumed all 16 weights, so it reads nothing for a layer 1x1.
    EXPECT_TRUE(cursor.atEnd());
    layer.setMaxBufferSize(16);
    // Sizing leaves the head output zeroed before anything is processed.
    EXPECT_TRUE(layer.getHeadOutput().isZero());
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(2, 16), cond = Eigen::MatrixXf::Random(1, 16);
    layer.process(x, cond, 16);
    // Exact equality: the residual path adds nothing to the input.
    EXPECT_EQ(layer.getOutput(), x);

    nam::WeightCursor again(w);
    reference.setWeights(again);
    reference.setMaxBufferSize(16);
    reference.process(x, 16);
    Eigen::VectorXf mix(2);
    // The last two weights are the mixin column that maps the one condition row onto the two
    // channels.
    mix << w[14], w[15];
    // Tanh is the activation array() sets.
    const Eigen::MatrixXf z = (reference.getOutput() + mix * cond).array().tanh().matrix();
    EXPECT_LT((layer.getHeadOutput() - z).cwiseAbs().maxCoeff(), 1e-5);

    // Sizing again clears the head output that processing filled.
    layer.setMaxBufferSize(16);
    EXPECT_TRUE(layer.getHeadOutput().isZero());
}

// Checks two models, the standard one and one that turns on every option at once (mixed gating,
// all eight FiLM points, a head 1x1, a condition model and a post-stack head). Once reset, each
// must process without any allocation or free.
TEST(WaveNet, ProcessAllocatesNothing)
{
    const json film = {{"shift", true}};
    const json conditionConfig = config({array(1, 1, 2, 2)});
    const json everything =
        config({array(1, 2, 4, 3,
                      {{"gating_mode", {"gated", "blended", "none"}},
                       {"head1x1", {{"active", true}, {"out_channels", 4}, {"groups", 1}}},
                       {"conv_pre_film", film},
                       {"conv_post_film", film},
                       {"input_mixin_pre_film", film},
                       {"input_mixin_post_film", film},
                       {"activation_pre_film", film},
                       {"activation_post_film", film},
                       {"layer1x1_post_film", film},
                       {"head1x1_post_film", film}}),
                array(4, 2, 3, 1)},
               {{"condition_dsp",
                 orvel::test::waveNetModel(conditionConfig,
                                           orvel::test::randomWeights(orvel::test::weightCountOf(conditionConfig), 4))},
                {"head", {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {2, 2}}, {"activation", "Tanh"}}}});
    for (const json& c : {orvel::test::standardWaveNetConfig(), everything})
    {
        auto model = build(c, orvel::test::randomWeights(orvel::test::weightCountOf(c), 9));
        model->reset(48000.0, 256); // sizes and warms up
        std::vector<float> in(256, 0.1f), out(256);
        float* ip[] = {in.data()};
        float* op[] = {out.data()};
        orvel::test::ScopedAllocationCounter counter;
        // Block lengths of 256, 100, 1 and 37, none above the 256 passed to reset.
        for (int n : {256, 100, 1, 37})
            model->process(ip, op, n);
        EXPECT_EQ(counter.allocations(), 0);
        EXPECT_EQ(counter.frees(), 0);
    }
}

// A block of 300 given to a model sized for 64 must give output bit-identical to the same weights
// run in blocks of 64.
TEST(WaveNet, ABlockLongerThanSizedForIsProcessedInPieces)
{
    const json c = config({array(1, 1, 4, 1)});
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(c), 12, 0.3f, 1.0f);
    // Two models with identical weights, so their outputs can be compared exactly.
    auto pieces = build(c, weights), whole = build(c, weights);
    const Signal x = randomSignal(1, 300, 13);
    const Signal expected = runEngine(*pieces, x, 64);
    whole->setMaxBlockSize(64);
    std::vector<float> in(x[0].begin(), x[0].end()), out(300);
    float* ip[] = {in.data()};
    float* op[] = {out.data()};
    // One call with all 300 samples, more than the 64 the model was sized for.
    whole->process(ip, op, 300);
    for (size_t t = 0; t < 300; ++t)
        EXPECT_EQ(out[t], (float) expected[0][t]) << t;
}

// One channel, bottleneck 1, no layer 1x1: z = (x + 0, 0 x + b) through a kernel-1 conv, so the
// head output shows what the gating and blending blocks make of the two halves.
TEST(WaveNetLayer, GatingAndBlendingIdentities)
{
    // A layer-level check of gating and blending with one channel, bottleneck 1 and a kernel-1
    // conv.
    struct Case
    {
        const char* mode;
        const char* secondary;
        float bottomBias;
        std::function<double(double)> expected;
    };
    const Case cases[] = {
        {"gated", "Sigmoid", 0.7f, [](double x) { return std::tanh(x) / (1.0 + std::exp(-0.7)); }},
        {"blended", "ReLU", -5.0f, [](double x) { return x; }},               // secondary 0: the top half
        {"blended", "Hardtanh", 5.0f, [](double x) { return std::tanh(x); }}, // secondary 1: primary(top)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " " + c.secondary);
        // Tanh stays the primary activation set by array().
        json a = array(1, 1, 1, 1,
                       {{"kernel_size", 1},
                        {"dilations", {1}},
                        {"gating_mode", c.mode},
                        {"secondary_activation", c.secondary},
                        {"layer1x1", {{"active", false}, {"groups", 1}}}});
        auto parsed = nam::wavenet::parseWaveNetConfig(config({a}), 48000.0);
        nam::wavenet::Layer layer(parsed.layerArrays[0], 0);
        // Conv rows (1, 0) make top = x and bottom = 0, and the bias (0, bottomBias) puts the
        // constant in the bottom half. Zero mixin weights and a zero condition remove the
        // condition's effect.
        const std::vector<float> w = {1.0f, 0.0f, 0.0f, c.bottomBias, 0.0f, 0.0f}; // conv, bias, mixin
        nam::WeightCursor cursor(w);
        layer.setWeights(cursor);
        // Six weights consumed, none for a layer 1x1.
        EXPECT_TRUE(cursor.atEnd());
        // Buffers sized for 8 while only 5 samples are processed.
        layer.setMaxBufferSize(8);
        Eigen::MatrixXf x(1, 5), cond = Eigen::MatrixXf::Zero(1, 5);
        x << -2.0f, -0.5f, 0.0f, 0.3f, 1.5f;
        layer.process(x, cond, 5);
        for (int t = 0; t < 5; ++t)
            EXPECT_NEAR(layer.getHeadOutput()(0, t), c.expected(x(0, t)), 1e-6) << t;
        EXPECT_EQ(layer.getOutput().leftCols(5), x); // no layer 1x1: the residual passes through
    }
}
