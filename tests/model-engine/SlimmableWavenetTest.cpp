/*
 * Exercises SlimmableWavenet by building WaveNet documents with random weights of the right count,
 * loading them through createModelFromJson, and checking what the loader picks, how levels map to
 * per-array widths, how weights are sliced and which files or widths are refused. Control runs
 * from setSlimLevel, which builds and sizes a narrowed model as the staged model, to the next
 * process call, which adopts it as the active model without allocating or freeing. Reset and the
 * warm-up setting reach both the active and the staged model. Several tests need reset before
 * setSlimLevel, so the staged model is sized for the block they run. The last tests race level
 * changes against process on another thread, and use the afterRunningWidthsKnown hook to force an
 * adoption at a chosen point.
 */
#include "slimmable_wavenet/SlimmableWavenet.h"

#include "AllocationCounter.h"
#include "WaveNetModelJson.h"
#include "core/ModelLoader.h"
#include "slimmable_wavenet/WidthSlicing.h"
#include "wavenet/WaveNet.h"
#include "wavenet/WaveNetConfig.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

using nam::slimmable_wavenet::SlimmableWavenet;
using nlohmann::json;

namespace
{
using Frames = std::vector<std::vector<float>>; // [channel][frame]

// Without an allowed list no kwargs are written. The "no kwargs" row below shows every width from
// 1 to the array's channels is then allowed.
json slimmable(json allowed = nullptr)
{
    json s = {{"method", "slice_channels_uniform"}};
    if (!allowed.is_null())
        s["kwargs"] = {{"allowed_channels", allowed}};
    return s;
}

// Defaults to kernel 3, dilations {1, 2, 5} and a 1x1 head with bias. `extra` is merged with
// update, so its keys replace these (for example kernel_size or head).
json layerArray(int inputSize, int channels, int headSize, json extra = json::object())
{
    json a = {{"input_size", inputSize},
              {"condition_size", 1},
              {"channels", channels},
              {"kernel_size", 3},
              {"dilations", {1, 2, 5}},
              {"activation", "Tanh"},
              {"head", {{"out_channels", headSize}, {"kernel_size", 1}, {"bias", true}}}};
    // update overwrites whole values, so an `extra` head replaces the default head entirely.
    a.update(extra);
    return a;
}

json config(std::vector<json> arrays)
{
    return {{"layers", arrays}, {"head_scale", 0.02}};
}

// Strips "slimmable" from every array, giving the plain WaveNet config. Weight counts are taken
// from it because a slimmable file holds the full model's weights.
json withoutSlimming(json c)
{
    for (auto& a : c["layers"])
        a.erase("slimmable");
    return c;
}

// A model document for config with random weights of the right count.
json document(const json& c, unsigned seed = 1)
{
    // Counting on the slimmed-free config keeps the count independent of the slimming keys.
    const long long count = orvel::test::weightCountOf(withoutSlimming(c));
    return orvel::test::waveNetModel(c, orvel::test::randomWeights(count, seed, 0.3f, 0.5f));
}

// Casts before releasing. If the cast fails, `model` still owns the object and frees it while the
// exception unwinds. On success, ownership moves from the base pointer to the derived one, so
// there is exactly one owner.
std::unique_ptr<SlimmableWavenet> loadSlimmable(const json& doc)
{
    auto model = nam::createModelFromJson(doc);
    auto* slim = dynamic_cast<SlimmableWavenet*>(model.get());
    if (!slim)
        throw std::runtime_error("not a SlimmableWavenet");
    model.release();
    return std::unique_ptr<SlimmableWavenet>(slim);
}

Frames noise(int channels, size_t frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Frames x((size_t) channels, std::vector<float>(frames));
    for (auto& row : x)
        for (auto& v : row)
            v = dist(rng);
    return x;
}

// Processes x in blocks of blockSize (the model already sized for them).
Frames run(nam::DSP& model, const Frames& x, int blockSize)
{
    // Every channel is taken to have the length of channel 0.
    const size_t T = x[0].size();
    Frames in = x, out((size_t) model.getOutputChannels(), std::vector<float>(T));
    std::vector<float*> ip(in.size()), op(out.size());
    // The last block may be short. With 1000 frames in blocks of 128, there are 7 full blocks and
    // a final call of 104.
    for (size_t start = 0; start < T; start += (size_t) blockSize)
    {
        // Each block's pointers are offsets into whole-signal buffers, so the output stays aligned
        // with the input frame for frame.
        for (size_t c = 0; c < in.size(); ++c)
            ip[c] = in[c].data() + start;
        for (size_t c = 0; c < out.size(); ++c)
            op[c] = out[c].data() + start;
        model.process(ip.data(), op.data(), (int) std::min<size_t>((size_t) blockSize, T - start));
    }
    return out;
}

void expectClose(const Frames& a, const Frames& b, float tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t t = 0; t < a[c].size(); ++t)
            ASSERT_NEAR(a[c][t], b[c][t], tolerance * (1.0f + std::fabs(b[c][t]))) << "channel " << c << " frame " << t;
}

// Returns the exception text, or "accepted" when nothing throws, so tests compare refusal messages
// as plain strings.
std::string refusal(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "accepted";
}

// Two arrays, the first slimmable: 16 channels, bottleneck 8 behind the layer 1x1, a head 1x1,
// a FiLM without shift.
json richConfig(json allowed = {4, 8, 16})
{
    // The first array's head size 8 equals the second array's width, which stays fixed. Narrowing
    // the first array therefore changes the second array's input size but not its width.
    return config({layerArray(1, 16, 8,
                              {{"bottleneck", 8},
                               {"head1x1", {{"active", true}, {"out_channels", 6}, {"groups", 1}}},
                               {"activation_post_film", {{"shift", false}}},
                               {"slimmable", slimmable(allowed)}}),
                   layerArray(16, 8, 1)});
}
} // namespace

TEST(SlimmableWavenet, TheParserChoosesItForSliceChannelsUniform)
{
    const json doc = document(richConfig());
    auto model = nam::createModelFromJson(doc);
    auto* slim = dynamic_cast<SlimmableWavenet*>(model.get());
    ASSERT_NE(slim, nullptr);
    EXPECT_NE(dynamic_cast<nam::SlimmableModel*>(model.get()), nullptr);
    // A freshly loaded model runs at full width, {16, 8}, and stages nothing until a level is set.
    EXPECT_EQ(slim->getCurrentChannels(), (std::vector<int>{16, 8}));
    EXPECT_EQ(slim->getStagedModel(), nullptr);
    EXPECT_EQ(model->getInputChannels(), 1);
    EXPECT_EQ(model->getOutputChannels(), 1);

    // With a "model" object, the WaveNet is read from there.
    json wrapped = doc;
    // A nested "model" replaces the config read for the WaveNet. Its single list of two entries
    // gives exactly one level, 0.5.
    wrapped["config"]["model"] = richConfig({8, 16});
    auto fromModel = nam::createModelFromJson(wrapped);
    EXPECT_EQ(dynamic_cast<SlimmableWavenet&>(*fromModel).getSlimLevels(), (std::vector<double>{0.5}));

    // Without slimming the same file is a plain WaveNet.
    json plain = doc;
    plain["config"] = withoutSlimming(doc["config"]);
    EXPECT_NE(dynamic_cast<nam::wavenet::WaveNet*>(nam::createModelFromJson(plain).get()), nullptr);
}

TEST(SlimmableWavenet, FullWidthComputesThePlainWaveNet)
{
    const json doc = document(richConfig(), 7);
    json plainDoc = doc;
    plainDoc["config"] = withoutSlimming(doc["config"]);
    auto slim = nam::createModelFromJson(doc);
    auto plain = nam::createModelFromJson(plainDoc);
    slim->reset(48000.0, 128);
    plain->reset(48000.0, 128);
    EXPECT_EQ(slim->getWarmUpSampleCount(), plain->getWarmUpSampleCount());
    const Frames x = noise(1, 1000, 3);
    const Frames a = run(*slim, x, 128), b = run(*plain, x, 128);
    // Bit-exact equality, not expectClose: at full width the slimmable model must compute the
    // plain WaveNet exactly.
    EXPECT_EQ(a, b); // the same WaveNet with the same weights: bit for bit
}

TEST(SlimmableWavenet, LevelsAndTheWidthsTheySelect)
{
    struct Row
    {
        std::string name;
        json config;
        std::vector<double> levels;
        std::vector<std::pair<double, std::vector<int>>> picks;
    };
    // A list of n entries reports levels i/n for i from 1 to n-1. The width picked is the entry
    // whose index equals the number of that list's levels at or below the requested level. For
    // 0.34 one level (1/3) lies at or below, so index 1 gives 8. Levels below 0 give the first
    // entry; above 1 and NaN give full width.
    const std::vector<Row> rows = {
        {"allowed [4, 8, 16]",
         richConfig(),
         {1.0 / 3.0, 2.0 / 3.0},
         {{0.0, {4, 8}},
          {0.34, {8, 8}},
          {0.9, {16, 8}},
          {1.0, {16, 8}},
          {-0.5, {4, 8}},
          {7.0, {16, 8}},
          {std::nan(""), {16, 8}}}},
        {"two lists of 2 and 4 share 0.5",
         config({layerArray(1, 16, 8, {{"slimmable", slimmable({8, 16})}}),
                 layerArray(16, 8, 1, {{"slimmable", slimmable({2, 4, 6, 8})}})}),
         {0.25, 0.5, 0.75},
         {{0.0, {8, 2}}, {0.25, {8, 4}}, {0.5, {16, 6}}, {0.74, {16, 6}}, {0.75, {16, 8}}}},
        {"no kwargs: every width", config({layerArray(1, 16, 1, {{"slimmable", slimmable()}})}), {}, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto model = loadSlimmable(document(row.config));
        auto levels = model->getSlimLevels();
        // With no kwargs, the 16 widths yield 15 levels at i/16, and level (c - 1)/16 selects
        // width c. For example, 0 picks 1 and 15/16 picks 16.
        if (row.name.rfind("no kwargs", 0) == 0)
        {
            ASSERT_EQ(levels.size(), 15u);
            for (int i = 1; i <= 15; ++i)
                EXPECT_EQ(levels[(size_t) i - 1], i / 16.0);
            for (int c = 1; c <= 16; ++c)
                EXPECT_EQ(model->channelsForLevel((c - 1) / 16.0), (std::vector<int>{c}));
            continue;
        }
        EXPECT_EQ(levels, row.levels);
        for (const auto& [level, widths] : row.picks)
            EXPECT_EQ(model->channelsForLevel(level), widths) << "level " << level;
    }
}

TEST(SlimmableWavenet, EveryReportedLevelSwitchesExactlyThere)
{
    // Lists of awkward lengths: n * (i / n) need not round back to i.
    std::vector<int> a, b;
    // 49 entries give levels at i/49, and b's 7 entries give levels at i/7, so many levels fall on
    // doubles that do not multiply back to whole numbers.
    for (int c = 1; c <= 49; ++c)
        a.push_back(c);
    for (int c = 2; c <= 14; c += 2)
        b.push_back(c);
    auto model = loadSlimmable(document(config(
        {layerArray(1, 49, 14, {{"slimmable", slimmable(a)}}), layerArray(49, 14, 1, {{"slimmable", slimmable(b)}})})));
    // nextafter toward 0 is the largest double below `level`. The widths must differ there, so
    // each reported level is exactly where the choice changes, not one step later.
    for (double level : model->getSlimLevels())
        EXPECT_NE(model->channelsForLevel(level), model->channelsForLevel(std::nextafter(level, 0.0)))
            << "level " << level;
}

TEST(SlimmableWavenet, BottleneckScalesWithTheWidth)
{
    auto params = nam::wavenet::parseWaveNetConfig(richConfig({1, 4, 16}), 48000.0).layerArrays;
    // The bottleneck scales in proportion to the width, 8 at 16 and 2 at 4. At width 1 it stays at
    // 1 rather than dropping to 0.
    for (auto [width, bottleneck] : {std::pair{16, 8}, {4, 2}, {1, 1}})
    {
        // The second array stays at its full 8 channels, so only the first array's own sizes and
        // the second's input size follow `width`.
        auto sliced = nam::slimmable_wavenet::sliceLayerArrayParams(params, {width, 8});
        EXPECT_EQ(sliced[0].channels, width);
        EXPECT_EQ(sliced[0].bottleneck, bottleneck);
        EXPECT_EQ(sliced[0].headSize, 8);      // the next array's width
        EXPECT_EQ(sliced[1].inputSize, width); // the previous array's width
        // head1x1 output channels are not narrowed.
        EXPECT_EQ(sliced[0].head1x1.outChannels, 6);
    }
}

// Which values of the full list each narrowed list takes, worked out by hand from the weight
// order: the full list holds its own indices.
TEST(SlimmableWavenet, SlicedWeightsTakeTheLeadingRowsAndColumns)
{
    struct Row
    {
        std::string name;
        json extra;
        std::vector<float> kept;
    };
    // Each kept list names the weight indices a width-1 model takes from the width-2 weights.
    const std::vector<Row> rows = {
        // rechannel 2 [0,1]; conv 2x2x2 [2..9] + bias [10,11]; mixin [12,13]; layer 1x1 2x2
        // [14..17] + bias [18,19]; head rechannel 1x2 [20,21] + bias [22]; head_scale [23].
        {"plain, kernel 2", {{"kernel_size", 2}}, {0, 2, 3, 10, 12, 14, 18, 20, 22, 23}},
        // conv 4x2 [2..9] + bias [10..13]; mixin 4x1 [14..17]; layer 1x1 [18..21] + [22,23];
        // head [24,25] + [26]; scale [27]. Gated keeps the first 2 x B' rows of the stored conv.
        {"gated, kernel 1",
         {{"kernel_size", 1}, {"gating_mode", "gated"}},
         {0, 2, 4, 10, 11, 14, 15, 18, 22, 24, 26, 27}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        json a = {{"input_size", 1},      {"condition_size", 1},
                  {"channels", 2},        {"dilations", {1}},
                  {"activation", "Tanh"}, {"head", {{"out_channels", 1}, {"kernel_size", 1}, {"bias", true}}}};
        a.update(row.extra);
        const auto params = nam::wavenet::parseWaveNetConfig(config({a}), 48000.0).layerArrays;
        const long long count = nam::wavenet::WaveNet::countWeights(params, std::nullopt);
        // Using each weight's index as its value makes the slice output name which positions
        // survived.
        std::vector<float> indices((size_t) count);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = (float) i;
        EXPECT_EQ(nam::slimmable_wavenet::sliceWeights(params, indices, {1}), row.kept);
        // Slicing to the full width must return the list unchanged.
        EXPECT_EQ(nam::slimmable_wavenet::sliceWeights(params, indices, {2}), indices);
    }
}

// A full model whose weights are zero wherever narrowing drops them keeps its extra channels at
// zero (Tanh(0) = 0), so it computes what the narrowed model computes: the kept values must sit
// where the narrowed WaveNet uses them.
TEST(SlimmableWavenet, NarrowedModelMatchesTheFullModelWithDroppedWeightsZeroed)
{
    const json c = richConfig();
    const json plainConfig = withoutSlimming(c);
    const auto params = nam::wavenet::parseWaveNetConfig(plainConfig, 48000.0).layerArrays;
    const long long count = nam::wavenet::WaveNet::countWeights(params, std::nullopt);
    // Seed 11 and the same random values feed both the slimmable model and the zeroed full model.
    const std::vector<float> random = orvel::test::randomWeights(count, 11, 0.3f, 0.5f);
    const Frames x = noise(1, 700, 5);

    // Level 0.0 gives widths {4, 8} and 0.5 gives {8, 8} for richConfig.
    for (double level : {0.0, 0.5})
    {
        SCOPED_TRACE(level);
        // A fresh slimmable model per level, so state from the previous level's run cannot carry
        // over.
        auto slim = loadSlimmable(orvel::test::waveNetModel(c, random));
        const auto widths = slim->channelsForLevel(level);
        std::vector<float> indices((size_t) count);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = (float) i;
        std::vector<float> zeroed((size_t) count, 0.0f);
        // Slicing the index list yields the positions kept at these widths. Only those are copied
        // from `random`; every other weight of the full model stays 0.
        for (float i : nam::slimmable_wavenet::sliceWeights(params, indices, widths))
            zeroed[(size_t) i] = random[(size_t) i];
        auto full = nam::createModelFromJson(orvel::test::waveNetModel(plainConfig, zeroed));

        slim->reset(48000.0, 64);
        // The level is set after reset, so the staged model is sized for 64. The first process
        // call in run adopts it.
        slim->setSlimLevel(level);
        full->reset(48000.0, 64);
        const Frames narrowed = run(*slim, x, 64);
        // Checked after run, since the widths change only when process adopts the staged model.
        EXPECT_EQ(slim->getCurrentChannels(), widths);
        expectClose(narrowed, run(*full, x, 64), 1e-5f);
    }
}

TEST(SlimmableWavenet, EveryLevelBuildsWithAConsistentWeightCount)
{
    // Gating, blending, FiLM points with and without shift, head 1x1, bottleneck below the
    // width, and two slimmable arrays.
    json first = layerArray(1, 12, 6,
                            {{"bottleneck", 6},
                             {"gating_mode", {"gated", "blended", "none"}},
                             {"head1x1", {{"active", true}, {"out_channels", 5}, {"groups", 1}}},
                             {"conv_pre_film", json::object()},
                             {"conv_post_film", {{"shift", false}}},
                             {"input_mixin_pre_film", json::object()},
                             {"input_mixin_post_film", json::object()},
                             {"activation_pre_film", json::object()},
                             {"activation_post_film", json::object()},
                             {"layer1x1_post_film", json::object()},
                             {"head1x1_post_film", json::object()},
                             {"slimmable", slimmable({3, 6, 12})}});
    // The second array is narrowed too and is gated, so its input size and its own width change
    // together.
    json second = layerArray(12, 6, 1, {{"gating_mode", "gated"}, {"slimmable", slimmable({1, 2, 4, 6})}});
    const json c = config({first, second});
    const json doc = document(c, 4);
    // Params come from the plain config, because sliceWeights works on the full model's layout and
    // weights.
    const auto params = nam::wavenet::parseWaveNetConfig(withoutSlimming(c), 48000.0).layerArrays;
    const std::vector<float> full = doc["weights"].get<std::vector<float>>();

    auto model = loadSlimmable(doc);
    model->reset(48000.0, 32);
    const Frames x = noise(1, 100, 9);
    std::vector<double> levels = model->getSlimLevels();
    // The levels of {3, 6, 12} (1/3, 2/3) and {1, 2, 4, 6} (1/4, 1/2, 3/4) give five levels.
    // Adding 0.0 covers the narrowest widths, {3, 1}.
    levels.insert(levels.begin(), 0.0);
    ASSERT_EQ(levels.size(), 6u); // 0, 1/4, 1/3, 1/2, 2/3, 3/4
    for (double level : levels)
    {
        SCOPED_TRACE(level);
        const auto widths = model->channelsForLevel(level);
        const auto sliced = nam::slimmable_wavenet::sliceLayerArrayParams(params, widths);
        const auto weights = nam::slimmable_wavenet::sliceWeights(params, full, widths);
        // The slice must be exactly as long as the plain WaveNet at the sliced sizes expects, or
        // loading the narrowed model would fail on a weight mismatch.
        EXPECT_EQ((long long) weights.size(), nam::wavenet::WaveNet::countWeights(sliced, std::nullopt));
        // head_scale, stored last, is kept at every width.
        EXPECT_EQ(weights.back(), full.back());
        ASSERT_NO_THROW(model->setSlimLevel(level));
        const Frames y = run(*model, x, 32);
        EXPECT_EQ(model->getCurrentChannels(), widths);
        for (float v : y[0])
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(SlimmableWavenet, RefusedFiles)
{
    struct Row
    {
        std::string name;
        json config;
        std::string text;
    };
    // A post-stack head is added to an otherwise valid richConfig.
    json head = richConfig();
    head["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
    json emptyMethod = richConfig();
    // The first array stays valid; the second array's empty method alone causes the refusal.
    emptyMethod["layers"][1]["slimmable"] = {{"method", ""}};
    json otherMethodLater = richConfig();
    otherMethodLater["layers"][1]["slimmable"] = {{"method", "prune"}};
    const std::vector<Row> rows = {
        {"not ascending", richConfig({8, 8, 16}), "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {"last entry not the width", richConfig({4, 8}),
         "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array"},
        {"empty allowed list", richConfig(json::array()),
         "SlimmableWavenet: at least one layer array must have allowed_channels"},
        {"post-stack head", head, "SlimmableWavenet: post-stack head is not supported"},
        {"empty method beside a slimmable array", emptyMethod, "SlimmableWavenet: unsupported slimmable method ''"},
        {"other method", otherMethodLater, "SlimmableWavenet: unsupported slimmable method 'prune'"},
        {"entry beyond int", richConfig({4, 1e12, 16}),
         "SlimmableWavenet: allowed_channels entry 1000000000000.0 is out of range"},
        {"allowed not an array", richConfig(16), "SlimmableWavenet: allowed_channels must be an array"},
    };
    for (const auto& row : rows)
    {
        // The weights are sized for plain richConfig whatever the row. The expected texts show the
        // config checks fire before any weight-count check.
        const json doc = orvel::test::waveNetModel(
            row.config, orvel::test::randomWeights(orvel::test::weightCountOf(withoutSlimming(richConfig())), 1));
        EXPECT_EQ(refusal([&] { nam::createModelFromJson(doc); }), row.text) << row.name;
    }

    json kwargs = richConfig();
    // kwargs must be an object: a number is refused even though allowed_channels is absent.
    kwargs["layers"][0]["slimmable"]["kwargs"] = 3;
    json kwargsDoc = document(richConfig());
    kwargsDoc["config"] = kwargs;
    EXPECT_EQ(refusal([&] { nam::createModelFromJson(kwargsDoc); }),
              "SlimmableWavenet: slimmable.kwargs must be an object");

    // The weight count is the full model's.
    json doc = document(richConfig());
    // One weight short of the full model's count: the message reports the count actually given.
    doc["weights"].erase(doc["weights"].size() - 1);
    EXPECT_EQ(refusal([&] { nam::createModelFromJson(doc); }), "Weight mismatch: provided " +
                                                                   std::to_string(doc["weights"].size()) +
                                                                   " weights, but the model expects more.");
}

TEST(SlimmableWavenet, HostileSizesAreRefusedBeforeAllocating)
{
    // Without kwargs every width up to "channels" is allowed: a huge count is refused before
    // the list is built.
    json huge = config({layerArray(1, 2147483647, 1, {{"slimmable", slimmable()}})});
    EXPECT_EQ(refusal([&] { nam::createModelFromJson(orvel::test::waveNetModel(huge, {0.5f})); }),
              "SlimmableWavenet: channels of layer array 0 is 2147483647; it must be from 1 to 1024.");

    // Widths of 0 or below load (the model runs at full width) and are refused when selected.
    for (int bad : {0, -2147483647 - 1})
    {
        SCOPED_TRACE(bad);
        auto model = loadSlimmable(document(richConfig({bad, 16})));
        model->reset(48000.0, 16);
        EXPECT_EQ(refusal([&] { model->setSlimLevel(0.0); }),
                  "WaveNet: layer array 0 channels must be between 1 and 1024 (got " + std::to_string(bad) + ")");
        // After the refusal nothing is staged, and the model keeps processing at {16, 8}.
        EXPECT_EQ(model->getStagedModel(), nullptr);
        run(*model, noise(1, 16, 1), 16);
        EXPECT_EQ(model->getCurrentChannels(), (std::vector<int>{16, 8}));
    }
}

TEST(SlimmableWavenet, UnsliceableConfigurationsRunAtFullWidthAndRefuseNarrowing)
{
    struct Row
    {
        std::string name;
        json extra;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"head kernel 3",
         {{"head", {{"out_channels", 8}, {"kernel_size", 3}, {"bias", true}}}},
         "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not "
         "implemented)"},
        {"groups_input", {{"groups_input", 2}}, "SlimmableWavenet: groups_input > 1 not supported"},
        {"groups_input_mixin",
         {{"condition_size", 2}, {"groups_input_mixin", 2}},
         "SlimmableWavenet: groups_input_mixin > 1 not supported"},
        {"layer1x1 groups",
         {{"layer1x1", {{"active", true}, {"groups", 2}}}},
         "SlimmableWavenet: layer1x1 groups > 1 not supported"},
        {"head1x1 groups",
         {{"head1x1", {{"active", true}, {"out_channels", 8}, {"groups", 2}}}},
         "SlimmableWavenet: head1x1 groups > 1 not supported"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        json first = layerArray(1, 16, 8, {{"slimmable", slimmable({8, 16})}});
        first.update(row.extra);
        json c = config({first, layerArray(16, 8, 1)});
        // A condition size of 2 needs the model input, the first array's input and the second
        // array's condition size all raised to 2 to stay consistent.
        if (row.extra.contains("condition_size"))
        {
            c["in_channels"] = 2;
            c["layers"][0]["input_size"] = 2;
            c["layers"][1]["condition_size"] = 2;
        }
        auto model = loadSlimmable(document(c));
        model->reset(48000.0, 16);
        // The model loads and processes at full width; the refusal comes only when narrowing is
        // requested.
        const Frames before = run(*model, noise(model->getInputChannels(), 16, 2), 16);
        EXPECT_EQ(refusal([&] { model->setSlimLevel(0.0); }), row.text);
        EXPECT_EQ(model->getStagedModel(), nullptr);
        run(*model, noise(model->getInputChannels(), 16, 2), 16);
        EXPECT_EQ(model->getCurrentChannels(), (std::vector<int>{16, 8}));
    }
}

TEST(SlimmableWavenet, StagingBuildsOnlyWhatIsNeeded)
{
    auto model = loadSlimmable(document(richConfig()));
    model->reset(48000.0, 32);
    const nam::DSP* fullModel = &model->getActiveModel();

    // Level 1.0 asks for the widths already active, {16, 8}, so no model is built.
    model->setSlimLevel(1.0); // the active widths: nothing staged, nothing built
    EXPECT_EQ(model->getStagedModel(), nullptr);

    model->setSlimLevel(0.1);
    const nam::DSP* staged = model->getStagedModel();
    ASSERT_NE(staged, nullptr);
    // setSlimLevel itself sizes the staged model to the block size given to reset, so process
    // never has to.
    EXPECT_EQ(staged->getMaxBlockSize(), 32); // built and sized off the audio thread
    // 0.2 selects {4, 8}, the same as 0.1, so the staged model is reused rather than rebuilt.
    model->setSlimLevel(0.2);                 // the same widths: kept
    EXPECT_EQ(model->getStagedModel(), staged);
    model->setSlimLevel(0.5); // other widths: replaced
    EXPECT_NE(model->getStagedModel(), nullptr);
    // Returning to the active widths drops the pending model, and the active one stays the
    // original.
    model->setSlimLevel(1.0); // back to the active widths: dropped
    EXPECT_EQ(model->getStagedModel(), nullptr);
    EXPECT_EQ(&model->getActiveModel(), fullModel);

    model->setSlimLevel(0.0);
    staged = model->getStagedModel();
    // The first process call adopts the staged model as active and clears the staged slot.
    run(*model, noise(1, 32, 1), 32);
    EXPECT_EQ(&model->getActiveModel(), staged);
    EXPECT_EQ(model->getStagedModel(), nullptr);
    EXPECT_EQ(model->getCurrentChannels(), (std::vector<int>{4, 8}));
    // Level 0 now matches the active widths, so nothing is staged again.
    model->setSlimLevel(0.0);
    EXPECT_EQ(model->getStagedModel(), nullptr);
}

TEST(SlimmableWavenet, ProcessAdoptsWithoutAllocatingOrFreeing)
{
    auto model = loadSlimmable(document(richConfig()));
    model->reset(48000.0, 64);
    const Frames x = noise(1, 64, 3);
    std::vector<float> in = x[0], out(64);
    float* ip = in.data();
    float* op = out.data();
    // Each level differs from the widths active before it ({16, 8} then {4, 8}, {8, 8}, {16, 8},
    // {4, 8}), so each call stages a new model.
    for (double level : {0.0, 0.5, 1.0, 0.0})
    {
        model->setSlimLevel(level);
        const nam::DSP* staged = model->getStagedModel();
        ASSERT_NE(staged, nullptr);
        {
            orvel::test::ScopedAllocationCounter counter;
            for (int block = 0; block < 4; ++block)
                model->process(&ip, &op, block % 2 == 0 ? 64 : 17);
            // Adoption happens inside process, so the zero counts cover swapping models as well as
            // running them.
            EXPECT_EQ(counter.allocations(), 0) << "level " << level;
            EXPECT_EQ(counter.frees(), 0) << "level " << level;
        }
        EXPECT_EQ(&model->getActiveModel(), staged);
        EXPECT_EQ(model->getCurrentChannels(), model->channelsForLevel(level));
    }
}

TEST(SlimmableWavenet, BlockSizeDoesNotChangeTheOutput)
{
    const json doc = document(richConfig(), 21);
    const Frames x = noise(1, 3000, 8);
    Frames outputs[2];
    // Sizes 1 and 1024 split 3000 frames very differently. Matching outputs show block size does
    // not change the output.
    const int sizes[2] = {1, 1024};
    for (int i = 0; i < 2; ++i)
    {
        auto model = loadSlimmable(doc);
        // Warm-up is turned off, so nothing but x passes through either model.
        model->setWarmUpOnReset(false);
        model->reset(48000.0, sizes[i]);
        model->setSlimLevel(0.5);
        outputs[i] = run(*model, x, sizes[i]);
        EXPECT_EQ(model->getCurrentChannels(), (std::vector<int>{8, 8}));
    }
    expectClose(outputs[0], outputs[1], 1e-5f);
}

TEST(SlimmableWavenet, ResetAndWarmUpReachTheStagedModel)
{
    auto model = loadSlimmable(document(richConfig()));
    // Staging before any reset leaves the model unsized; the reset below must size it.
    model->setSlimLevel(0.0); // before any reset: staged unsized
    ASSERT_NE(model->getStagedModel(), nullptr);
    model->setWarmUpOnReset(false);
    // setWarmUpOnReset reaches both the staged and the active model.
    EXPECT_FALSE(model->getStagedModel()->getWarmUpOnReset());
    EXPECT_FALSE(model->getActiveModel().getWarmUpOnReset());
    model->reset(44100.0, 48);
    EXPECT_EQ(model->getStagedModel()->getMaxBlockSize(), 48);
    EXPECT_EQ(model->getActiveModel().getMaxBlockSize(), 48);
    const Frames y = run(*model, noise(1, 96, 4), 48);
    EXPECT_EQ(model->getCurrentChannels(), (std::vector<int>{4, 8}));
    // After adoption, warm-up counts come from whichever model is active.
    EXPECT_EQ(model->getWarmUpSampleCount(), model->getActiveModel().getWarmUpSampleCount());
    for (float v : y[0])
        ASSERT_TRUE(std::isfinite(v));
}

// Level changes on one thread while another processes: every staged model is adopted or
// replaced, none is freed under a running process call (the sanitizer builds check the frees),
// and the model always ends at the widths asked for last. Rounds run for a bounded time, but at
// least 20 of them, however slowly this machine runs them.
TEST(SlimmableWavenet, LevelChangesWhileAnotherThreadProcesses)
{
    auto model = loadSlimmable(document(richConfig()));
    model->setWarmUpOnReset(false);
    model->reset(48000.0, 32);
    std::vector<float> in(32, 0.1f), out(32);
    float* ip = in.data();
    float* op = out.data();
    const double levels[] = {0.0, 0.5, 1.0, 0.2, 0.9, 1.0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int requests = 0, lost = 0;
    // Runs at least 20 rounds and at most 400; between those limits, rounds stop once 1500 ms have
    // passed.
    for (int round = 0; round < 400 && (round < 20 || std::chrono::steady_clock::now() < end); ++round)
    {
        // The audio thread keeps calling process until `done` is set, so level requests land while
        // process may be running.
        std::atomic<bool> done{false};
        std::thread audio(
            [&]
            {
                std::vector<float> audioIn(32, 0.1f), audioOut(32);
                float* aip = audioIn.data();
                float* aop = audioOut.data();
                while (!done.load())
                    model->process(&aip, &aop, 32);
            });
        // Between 2 and 6 requests per round; cycling the start point through `levels` varies the
        // last request.
        const int count = 2 + round % 5;
        for (int i = 0; i < count; ++i)
            model->setSlimLevel(levels[(round + i) % 6]);
        done.store(true);
        audio.join();
        requests += count;

        // One more process call after join adopts whatever is still staged, so the active widths
        // must match the last request.
        model->process(&ip, &op, 32);
        // A round whose final widths differ from its last request counts as lost.
        if (model->getCurrentChannels() != model->channelsForLevel(levels[(round + count - 1) % 6]))
            ++lost;
    }
    std::printf("slim-level soak: %d requests, %d lost\n", requests, lost);
    EXPECT_EQ(lost, 0) << "of " << requests << " requests";
}

// A switch back to the running widths while process adopts the staged model at the worst moment
// (forced by the test hook): the last request wins.
TEST(SlimmableWavenet, ASwitchBackIsNotLostToAnAdoptionInBetween)
{
    auto model = loadSlimmable(document(richConfig()));
    model->setWarmUpOnReset(false);
    model->reset(48000.0, 32);
    std::vector<float> in(32, 0.1f), out(32);
    float* ip = in.data();
    float* op = out.data();

    // The pairs cover full to narrowest, narrowest to full, and one narrowed width to another.
    for (const auto& [from, to] : std::vector<std::pair<double, double>>{{1.0, 0.0}, {0.0, 1.0}, {0.5, 0.0}})
    {
        model->setSlimLevel(from);
        model->process(&ip, &op, 32);
        ASSERT_EQ(model->getCurrentChannels(), model->channelsForLevel(from));
        // `to` differs from the active widths, so a model is staged.
        model->setSlimLevel(to); // staged
        // The hook runs a process call inside setSlimLevel, after the running widths are read.
        // That call adopts the `to` model before the switch back is staged.
        model->afterRunningWidthsKnown = [&] { model->process(&ip, &op, 32); };
        model->setSlimLevel(from); // back: process runs between the comparison and the staging
        model->afterRunningWidthsKnown = nullptr;
        // This process call must leave the model at `from`: the switch back has to win over the
        // adoption in between.
        model->process(&ip, &op, 32);
        EXPECT_EQ(model->getCurrentChannels(), model->channelsForLevel(from)) << from << " -> " << to << " -> " << from;
    }
}
