// The whole processor from a player's side: factory presets rendered on a deterministic
// guitar-like signal against golden renders kept in tests/data/golden (regenerate them only on
// purpose, with scripts/regenerate-golden.sh), and the same renders cut into other host block
// sizes.
#include "ProcessorTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace orvel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 24000; // half a second: long enough for every stage's onset

// Plucked notes with a decaying envelope and a few harmonics, different on each channel; the
// same samples on every machine (no random numbers, only sine and exp of small values).
float pluckedSignal(int ch, int i)
{
    const auto t = (float) i / (float) rate;
    const auto noteStart = (float) (i / 6000) * 6000.0f / (float) rate;
    const auto age = t - noteStart;
    const float frequencies[4]{82.41f, 110.0f, 146.83f, 196.0f};
    const auto f = frequencies[(i / 6000) % 4];
    const auto envelope = 0.6f * std::exp(-6.0f * age);
    const auto twoPi = 6.28318530718f;
    return envelope * (std::sin(twoPi * f * age) + 0.5f * std::sin(twoPi * 2.0f * f * age + 0.3f * (float) ch) +
                       0.25f * std::sin(twoPi * 3.0f * f * age));
}

std::string goldenPath(int preset)
{
    return std::string(ORVEL_TEST_DATA_DIR) + "/golden/preset-" + std::to_string(preset) + ".f32";
}

Signal renderPreset(int preset, int blockSize)
{
    TarnAudioProcessor processor;
    processor.applyFactoryPreset(preset);
    processor.prepareToPlay(rate, blockSize);
    return render(processor, makeSignal(length, pluckedSignal), blockSize);
}

bool regenerating()
{
    return std::getenv("ORVEL_REGENERATE_GOLDEN") != nullptr;
}

// Blues Clean (compressor, equaliser, delay, reverb, 2x oversampling), Modern Metal Lead (gate,
// 4x oversampling, metal-style settings) and Phase Pulse Clean (phaser, synced tremolo).
struct GoldenRender : testing::TestWithParam<int>
{
};

TEST_P(GoldenRender, FactoryPresetMatchesItsGoldenRender)
{
    const auto preset = GetParam();
    const auto output = renderPreset(preset, 128);

    if (regenerating())
    {
        std::ofstream out(goldenPath(preset), std::ios::binary);
        for (const auto& channel : output)
            out.write(reinterpret_cast<const char*>(channel.data()), (std::streamsize)(channel.size() * sizeof(float)));
        GTEST_SKIP() << "wrote " << goldenPath(preset);
    }

#if ORVEL_SANITIZED || JUCE_WINDOWS
    // The golden renders hold the Linux release build's arithmetic; a sanitizer build optimises
    // (and so rounds) differently, another C library's tanh and exp round differently, and
    // high-gain presets magnify that far beyond any fixed tolerance.
    GTEST_SKIP() << "golden renders are compared in the Linux release build";
#endif
    std::ifstream in(goldenPath(preset), std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing " << goldenPath(preset) << " (scripts/regenerate-golden.sh writes it)";
    Signal golden(2, std::vector<float>((size_t) length));
    for (auto& channel : golden)
        in.read(reinterpret_cast<char*>(channel.data()), (std::streamsize)(channel.size() * sizeof(float)));
    ASSERT_TRUE(in.good()) << "short golden file " << goldenPath(preset);

    // Stored float results of the same code; the tolerance allows for other compilers' and
    // libraries' rounding in the transcendental functions, not for a changed algorithm.
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            worst =
                std::max(worst, (double) std::abs(output[(size_t) ch][(size_t) i] - golden[(size_t) ch][(size_t) i]));
    EXPECT_LT(worst, 1e-4) << "preset " << preset;
}

TEST_P(GoldenRender, HostBlockSizesAgree)
{
    if (regenerating())
        GTEST_SKIP();
    const auto preset = GetParam();
    const auto reference = renderPreset(preset, 128);

    float peak = 0.0f;
    for (const auto& channel : reference)
        for (auto x : channel)
            peak = std::max(peak, std::abs(x));

    // The cabinet's FFT convolution rounds differently when the host cuts the stream differently
    // (its partition sizes follow the block size); everything else is exact.
    for (int blockSize : {1, 64, 300, 1024})
    {
        const auto output = renderPreset(preset, blockSize);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                worst = std::max(
                    worst, (double) std::abs(output[(size_t) ch][(size_t) i] - reference[(size_t) ch][(size_t) i]));
        EXPECT_LT(worst, 3e-4 * peak) << "preset " << preset << ", block " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, GoldenRender, testing::Values(0, 2, 8));
} // namespace
