/*
 * Checks the spectrum analyzer against an independent double-precision DFT. Samples enter one at a
 * time through pushSample. After 512 samples a block is pending, and timerCallback analyses the
 * latest complete block and moves each smoothed magnitude 15% of the way toward its new value. A
 * tick with no pending block leaves the magnitudes unchanged. The tests cover when a block becomes
 * ready, the smoothing factor, that only the latest block counts, which bin a sine lands in at two
 * sample rates, and bar painting from the smoothed levels.
 */
#include "editor/SpectrumAnalyzer.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using Analyzer = TarnAudioProcessorEditor::SpectrumAnalyzer;
// The block length and DFT size; bins are sampleRate / 512 apart, and the 256 bins below Nyquist
// are compared.
constexpr int N = 512;

// Independent reference: the normalised Hann window and a direct DFT in double precision,
// |X_k| / 512 for bins 0..255.
std::vector<double> referenceMagnitudes(const std::vector<float>& block)
{
    std::vector<double> window(N);
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        // A symmetric Hann window (divided by N - 1). Scaling by N / sum gives the window a mean
        // of 1, so a full-scale sine on a bin centre reads about 0.5 after the division by N.
        window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (N - 1));
        sum += window[static_cast<size_t>(i)];
    }
    std::vector<double> result(N / 2);
    for (int k = 0; k < N / 2; ++k)
    {
        std::complex<double> acc;
        for (int i = 0; i < N; ++i)
            acc += static_cast<double>(block[static_cast<size_t>(i)]) * window[static_cast<size_t>(i)] * (N / sum) *
                   std::polar(1.0, -2.0 * M_PI * k * i / N);
        // A unit sine on a bin centre gives |X_k| of about N / 2, so this division maps it to
        // about 0.5.
        result[static_cast<size_t>(k)] = std::abs(acc) / N;
    }
    return result;
}

std::vector<float> sineBlock(double frequency, double sampleRate, int offset = 0, float amplitude = 1.0f)
{
    std::vector<float> block(N);
    for (int i = 0; i < N; ++i)
        block[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * (i + offset) / sampleRate));
    return block;
}

void push(Analyzer& analyzer, const std::vector<float>& samples)
{
    for (const float s : samples)
        analyzer.pushSample(s);
}

int peakBin(const Analyzer& analyzer)
{
    const auto& m = analyzer.getSmoothedMagnitudes();
    // The search starts at bin 1, which skips the DC bin.
    return static_cast<int>(std::max_element(m.begin() + 1, m.end()) - m.begin());
}
} // namespace

TEST(SpectrumAnalyzer, NothingBeforeTheFiveHundredTwelfthSampleThenOneSmoothingStep)
{
    Analyzer analyzer;
    const auto block = sineBlock(1000.0, 48000.0, 0, 0.7f);
    // 511 samples: one short of a full block.
    push(analyzer, std::vector<float>(block.begin(), block.end() - 1));
    EXPECT_FALSE(analyzer.isBlockPending());
    analyzer.timerCallback();
    for (const float m : analyzer.getSmoothedMagnitudes())
        ASSERT_EQ(m, 0.0f);

    analyzer.pushSample(block.back());
    EXPECT_TRUE(analyzer.isBlockPending());
    analyzer.timerCallback();
    EXPECT_FALSE(analyzer.isBlockPending());

    const auto reference = referenceMagnitudes(block);
    const auto& smoothed = analyzer.getSmoothedMagnitudes();
    for (size_t k = 0; k < reference.size(); ++k)
        ASSERT_NEAR(smoothed[k], 0.15 * reference[k], 1e-4) << "bin " << k;

    // A tick without a new block changes nothing.
    const auto before = smoothed;
    analyzer.timerCallback();
    EXPECT_EQ(before, analyzer.getSmoothedMagnitudes());
}

TEST(SpectrumAnalyzer, EachNewBlockMovesFifteenPercentOfTheRemainingWay)
{
    Analyzer analyzer;
    constexpr int bin = 40;
    // 40 * 48000 / 512 = 3750 Hz lies exactly on bin 40's centre, so each block reads 0.5 there.
    const double frequency = bin * 48000.0 / N;
    double expected = 0.0;
    for (int tick = 0; tick < 12; ++tick)
    {
        push(analyzer, sineBlock(frequency, 48000.0, tick * N));
        analyzer.timerCallback();
        // The expected level is 0.075 after the first tick, 0.075 + 0.85 * 0.075 = 0.13875 after
        // the second, and so on toward 0.5.
        expected = 0.15 * 0.5 + 0.85 * expected;
        ASSERT_NEAR(analyzer.getSmoothedMagnitudes()[bin], expected, 2e-3) << "tick " << tick;
    }
}

TEST(SpectrumAnalyzer, TwoBlocksBetweenTicksAreSmoothedInOnceWithTheSecond)
{
    Analyzer analyzer;
    const auto first = sineBlock(3000.0, 44100.0);
    const auto second = sineBlock(9000.0, 44100.0, 0, 0.25f);
    push(analyzer, first);
    push(analyzer, second);
    analyzer.timerCallback();
    // Only the second block is expected: the first one, never ticked, leaves no trace.
    const auto reference = referenceMagnitudes(second);
    for (size_t k = 0; k < reference.size(); ++k)
        ASSERT_NEAR(analyzer.getSmoothedMagnitudes()[k], 0.15 * reference[k], 1e-4) << "bin " << k;
}

struct SineCase
{
    double sampleRate;
    double frequency;
};

class SpectrumAnalyzerSine : public testing::TestWithParam<SineCase>
{
};

TEST_P(SpectrumAnalyzerSine, LandsInItsBin)
{
    const auto [sampleRate, frequency] = GetParam();
    Analyzer analyzer;
    for (int tick = 0; tick < 4; ++tick)
    {
        push(analyzer, sineBlock(frequency, sampleRate, tick * N));
        analyzer.timerCallback();
    }
    // The expected bin is round(f * 512 / sr). For example, 440 Hz at 44100 gives 5.11, so bin 5,
    // and 20000 Hz at 48000 gives 213.3, so bin 213.
    EXPECT_EQ(peakBin(analyzer), static_cast<int>(std::lround(frequency * N / sampleRate)));
}

// Mixes exact bin centres (bins 20 and 100) with frequencies that fall between bins.
INSTANTIATE_TEST_SUITE_P(Rates, SpectrumAnalyzerSine,
                         testing::Values(SineCase{44100.0, 440.0}, SineCase{44100.0, 1000.0},
                                         SineCase{44100.0, 20 * 44100.0 / N}, SineCase{44100.0, 12000.0},
                                         SineCase{48000.0, 440.0}, SineCase{48000.0, 1000.0},
                                         SineCase{48000.0, 100 * 48000.0 / N}, SineCase{48000.0, 20000.0}));

TEST(SpectrumAnalyzer, PaintsBarsFromTheSmoothedLevels)
{
    Analyzer analyzer;
    analyzer.setBounds(0, 0, 512, 100); // two pixels per bin
    constexpr int bin = 64;
    // After 40 ticks the level is 0.5 * (1 - 0.85^40), which is within 0.2% of 0.5.
    for (int tick = 0; tick < 40; ++tick)
    {
        push(analyzer, sineBlock(bin * 48000.0 / N, 48000.0, tick * N));
        analyzer.timerCallback();
    }
    juce::Image image(juce::Image::ARGB, 512, 100, true);
    {
        juce::Graphics g(image);
        analyzer.paint(g);
    }
    // Bin 64 is near 0.5 (-6 dB): its bar reaches 94 % of the height; bins far from it hold only
    // the window's leakage floor and the silent top of the display stays background.
    const auto background = juce::Colour(0xff0d0d0d);
    EXPECT_NE(image.getPixelAt(2 * bin, 10), background);
    // Row 10 lies inside the 94% bar, while row 4 lies above its top, at about y = 6.
    EXPECT_EQ(image.getPixelAt(2 * bin, 4), background);
    EXPECT_EQ(image.getPixelAt(2 * 200, 10), background);

    Analyzer silent;
    silent.setBounds(0, 0, 512, 100);
    push(silent, std::vector<float>(N, 0.0f));
    silent.timerCallback();
    juce::Image blank(juce::Image::ARGB, 512, 100, true);
    {
        juce::Graphics g(blank);
        silent.paint(g);
    }
    // Silence must leave even the row next to the bottom empty. Columns are sampled every 7
    // pixels, away from the edges.
    for (int x = 2; x < 510; x += 7)
        ASSERT_EQ(blank.getPixelAt(x, 98), background) << "x " << x;
}
