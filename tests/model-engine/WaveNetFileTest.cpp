// WaveNet model files through the loader: a generated standard-size file end to end, and
// hostile WaveNet files refused with a message (no crash, no huge allocation; this also runs
// under AddressSanitizer).

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "TempModelFile.h"
#include "WaveNetModelJson.h"
#include "WaveNetReference.h"
#include "core/ModelLoader.h"
#include "runtime/NamRuntime.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using nlohmann::json;

// A generated standard-size config with seeded random weights is written to a real temporary file
// and loaded with createModelFromFile. The test checks the loaded model's metadata, then compares
// its output after a warm-up from silence with the double-precision reference.
TEST(WaveNetFile, StandardModelLoadsWarmsUpAndMatchesTheReference)
{
    const json config = orvel::test::standardWaveNetConfig();
    // weightCountOf gives the exact count the config needs, so the file holds neither too few nor
    // too many weights. Seed 77 makes the run repeatable.
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 77, 0.2f, 0.02f);
    const json document = orvel::test::waveNetModel(config, weights);
    orvel::test::TempModelFile file(document);

    nam::ModelData data;
    // The loader fills data with what it read from the file, so architecture and weight count can
    // be checked against what was written.
    auto model = nam::createModelFromFile(file.path(), data);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(data.architecture, "WaveNet");
    EXPECT_EQ(data.weights.size(), weights.size());
    EXPECT_EQ(model->getInputChannels(), 1);
    EXPECT_EQ(model->getOutputChannels(), 1);
    EXPECT_EQ(model->getExpectedSampleRate(), 48000.0);
    // 4093 is the same value WaveNetTest expects for the standard config.
    EXPECT_EQ(model->getWarmUpSampleCount(), 4093);

    // The runtime's set-up: blocks of up to 1024 and a warm-up of 4096 samples of silence, so
    // the engine continues from silence as the reference does after that many zeros.
    model->reset(48000.0, 1024);
    const size_t warm = 4096, frames = 1500;
    // The reference gets 4096 zeros before the test signal. The engine gets only the signal,
    // because reset has already warmed it up on silence, so both start from the same state.
    orvel::test::Signal x(1, std::vector<double>(warm + frames, 0.0));
    for (size_t t = 0; t < frames; ++t)
        x[0][warm + t] = (float) (0.5 * std::sin(0.05 * (double) t) * std::exp(-(double) t / 800.0));
    const auto expected = orvel::test::referenceWaveNet(document, x);

    const std::vector<float> in(x[0].begin() + (long) warm, x[0].end());
    // Blocks of 300 samples, smaller than the 1024 the model was sized for; 1500 samples make five
    // such blocks.
    const auto out = orvel::test::processInBlocks(*model, {in}, 300)[0];
    double peak = 0.0, worst = 0.0;
    for (size_t t = 0; t < frames; ++t)
    {
        // Engine sample t lines up with reference sample warm + t.
        peak = std::max(peak, std::abs(expected[0][warm + t]));
        worst = std::max(worst, std::abs(out[t] - expected[0][warm + t]));
    }
    // The peak floor keeps the relative bound meaningful, since an all-silent output would pass
    // any tolerance. With a peak of 0.5, the largest allowed difference is 1e-4.
    EXPECT_GT(peak, 1e-3);
    EXPECT_LT(worst, 2e-4 * peak);
}

// File -> loader -> runtime, as the processor's loading job does it: at equal rates the runtime
// outputs the model's response 128 samples late, allocating nothing per block.
TEST(WaveNetFile, StandardModelRunsThroughTheRuntime)
{
    const json config = orvel::test::standardWaveNetConfig();
    // Seed 78, so this model's weights differ from the previous test's.
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 78, 0.2f, 0.02f);
    const json document = orvel::test::waveNetModel(config, weights);
    orvel::test::TempModelFile file(document);
    nam::ModelData data;
    // The runtime takes ownership of the loaded model; both rates passed are 48000, the equal-rate
    // case under test.
    auto runtime = std::make_shared<NamRuntime>(nam::createModelFromFile(file.path(), data), 48000.0, 48000.0);

    // 1280 samples are exactly ten blocks of 128.
    const size_t warm = 4096, frames = 1280;
    orvel::test::Signal x(1, std::vector<double>(warm + frames, 0.0));
    for (size_t t = 0; t < frames; ++t)
        x[0][warm + t] = (float) (0.4 * std::sin(0.03 * (double) t));
    const auto expected = orvel::test::referenceWaveNet(document, x);

    // io is processed in place: each block's samples are overwritten by the runtime's output.
    std::vector<float> io(frames);
    for (size_t t = 0; t < frames; ++t)
        io[t] = (float) x[0][warm + t];
    {
        // The counter covers only the process calls. Loading, the runtime's construction and the
        // reference pass all allocate before it starts.
        orvel::test::ScopedAllocationCounter counter;
        for (size_t start = 0; start < frames; start += 128)
        {
            // One channel pointer, advanced by 128 samples per block.
            float* channels[] = {io.data() + start};
            runtime->process(channels, 1, 128, 1.0f, false);
        }
        EXPECT_EQ(counter.allocations(), 0);
    }
    double peak = 0.0, worst = 0.0;
    for (size_t t = 0; t < frames; ++t)
    {
        // The runtime's output is the model's response 128 samples late. The first 128 outputs
        // must be silent, and output 200, for example, is compared with reference sample warm +
        // 72.
        const double want = t < 128 ? 0.0 : expected[0][warm + t - 128];
        peak = std::max(peak, std::abs(want));
        worst = std::max(worst, std::abs(io[t] - want));
    }
    EXPECT_GT(peak, 1e-3);
    EXPECT_LT(worst, 2e-4 * peak);
}

namespace
{
json smallConfig()
{
    // Two layers with kernel 2 and the legacy head form. The hostile cases damage this config
    // while the weights stay sized for the undamaged one.
    return json::parse(R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "kernel_size": 2,
        "dilations": [1, 2], "activation": "Tanh", "head_size": 1, "head_bias": true}], "head_scale": 1})");
}

json fileFrom(const json& config, long long weightCount)
{
    // Negative counts are clamped to zero, and every weight is 0.1.
    return orvel::test::waveNetModel(config, std::vector<float>((size_t) std::max(0LL, weightCount), 0.1f));
}

std::string refusal(const json& document)
{
    // Loads the document from memory and returns the text of the error the loader raises, which
    // the callers then compare.
    return orvel::test::errorOf([&] { nam::createModelFromJson(document); });
}

struct Hostile
{
    const char* name;
    std::function<void(json&)> damage; // applied to the small config; the weights stay those of the undamaged one
    std::string error;                 // the start of the expected message
};
} // namespace

TEST(WaveNetFile, HostileFilesAreRefused)
{
    // The weight count of the undamaged config. Each damaged file carries exactly this many, so a
    // refusal comes from the damage and not from the weights.
    const long long n = orvel::test::weightCountOf(smallConfig());
    const Hostile cases[] = {
        {"huge channels", [](json& c) { c["layers"][0]["channels"] = 2000000000; },
         "WaveNet: layer array 0 channels must be between 1 and 1024"},
        {"negative channels", [](json& c) { c["layers"][0]["channels"] = -4; }, "WaveNet: layer array 0 channels"},
        {"zero bottleneck", [](json& c) { c["layers"][0]["bottleneck"] = 0; }, "WaveNet: layer array 0 bottleneck"},
        {"negative kernel", [](json& c) { c["layers"][0]["kernel_size"] = -3; }, "WaveNet: layer array 0 kernel_size"},
        {"zero dilation",
         [](json& c) {
             c["layers"][0]["dilations"] = {1, 0};
         },
         "WaveNet: layer array 0 dilation"},
        {"dilation x kernel overflows",
         [](json& c)
         {
             // 65536 x 2^20 = 2^36 does not fit an int, so layer 1's reach is refused.
             c["layers"][0]["kernel_size"] = 65536;
             c["layers"][0]["dilations"] = {1, 1 << 20};
         },
         "WaveNet: layer array 0 layer 1 reaches"},
        {"many long layers", [](json& c) { c["layers"][0]["dilations"] = std::vector<int>(500, 1 << 20); },
         "WaveNet: the layers' receptive fields are too large"},
        {"zero groups", [](json& c) { c["layers"][0]["groups_input"] = 0; }, "WaveNet: group count"},
        {"groups beyond int", [](json& c) { c["layers"][0]["groups_input_mixin"] = 1e40; },
         "WaveNet config: groups_input_mixin is out of range"},
        {"zero FiLM groups",
         [](json& c) {
             // FiLM groups go through the same group-count check as groups_input.
             c["layers"][0]["conv_pre_film"] = {{"groups", 0}};
         },
         "WaveNet: group count"},
        {"zero head_size", [](json& c) { c["layers"][0]["head_size"] = 0; }, "Channel counts must be positive"},
        {"huge head dilation",
         [](json& c)
         {
             // The head object replaces head_size, and its dilation of INT_MAX with kernel 3 is
             // refused.
             c["layers"][0].erase("head_size");
             c["layers"][0]["head"] = {
                 {"out_channels", 1}, {"kernel_size", 3}, {"bias", true}, {"head_dilation", 2147483647}};
         },
         "WaveNet: layer array 0 head_dilation"},
        {"huge in_channels", [](json& c) { c["in_channels"] = 100000; }, "WaveNet: condition_size of layer array 0"},
        {"huge head out_channels",
         [](json& c) {
             // A post-stack head with 2^30 output channels, refused with a head out_channels
             // message.
             c["head"] = {{"channels", 2}, {"out_channels", 1 << 30}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
         },
         "WaveNet: head out_channels"},
        {"condition model of another rate",
         [n](json& c) {
             // The nested condition model is valid but declares 44100, against this model's 48000.
             c["condition_dsp"] =
                 orvel::test::waveNetModel(smallConfig(), std::vector<float>((size_t) n, 0.1f), 44100.0);
         },
         "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate (48000!\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        json config = smallConfig();
        c.damage(config);
        const std::string text = refusal(fileFrom(config, n));
        // Only the start of the message is compared, and the whole text is printed on a mismatch.
        EXPECT_EQ(text.substr(0, c.error.size()), c.error) << text;
    }

    // One weight short, and no weights at all, both give the exact weight-mismatch text with the
    // count provided.
    EXPECT_EQ(refusal(fileFrom(smallConfig(), n - 1)),
              "Weight mismatch: provided " + std::to_string(n - 1) + " weights, but the model expects more.");
    EXPECT_EQ(refusal(fileFrom(smallConfig(), 0)), "Weight mismatch: provided 0 weights, but the model expects more.");

    // Condition models inside condition models: refused by the loader's nesting limit.
    json nested = fileFrom(smallConfig(), n);
    // Wraps the model 20 more times, each level a small config whose condition_dsp is the previous
    // document, so the innermost model sits 21 levels deep.
    for (int depth = 0; depth < 20; ++depth)
    {
        json outer = smallConfig();
        outer["condition_dsp"] = nested;
        nested = fileFrom(outer, n);
    }
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with the nesting text.
    EXPECT_EQ(refusal(nested).rfind("Model nesting is deeper than", 0), 0u) << refusal(nested);
}
