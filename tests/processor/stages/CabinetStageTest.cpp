// The cabinet stage with unit impulses in both slots (so the convolutions are transparent): the
// constant-power pan, the mono output, the alignment delay of each slot, blend, levels and
// flips, the IR level and phase invert, and the high cut's limit below half the rate.
#include "processor/stages/CabinetStage.h"

#include "StageRunner.h"

using namespace orvel::test;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

Signal runCabinet(const Settings& settings, const Signal& input, int channels = 2, float rate = 48000.0f)
{
    StageRunner harness;
    harness.rate = rate;
    harness.channels = channels;
    for (const auto& [id, value] : settings)
        harness.set(id, value);
    CabinetStage stage;
    for (int slot = 0; slot < 2; ++slot)
    {
        juce::AudioBuffer<float> unit(1, 1);
        unit.setSample(0, 0, 1.0f);
        stage.loadBeforePrepare(slot, std::move(unit), rate, false);
    }
    stage.prepare(harness.spec());
    bool first = true;
    return harness.run<CabinetStage>(stage, input,
                                     [&](CabinetStage& s, const ChainContext& c)
                                     {
                                         s.updateCutFilters(c, first);
                                         first = false;
                                     });
}

const Signal& testInput()
{
    static const auto input = makeSignal(
        6000, [](int, int i) { return 0.4f * std::sin(0.031f * (float) i) + 0.2f * std::sin(0.47f * (float) i); });
    return input;
}

// out[ch][i] = gain[ch] x reference[i - delay] (0 before the start). The tolerance is the FFT
// convolution's single-precision rounding (a few parts in 1e5 of a signal peaking near 0.6).
void expectScaledDelayed(const Signal& output, const std::vector<float>& reference, std::array<float, 2> gain,
                         int delay, const char* what, int channels = 2)
{
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const auto expected = gain[(size_t) ch] * ((int) i >= delay ? reference[i - (size_t) delay] : 0.0f);
            // The convolution's FFT rounding differs between C libraries and builds.
            ASSERT_NEAR(output[(size_t) ch][i], expected, 1e-4f * std::max(1.0f, std::abs(gain[(size_t) ch])))
                << what << ", channel " << ch << ", sample " << i;
        }
}

TEST(CabinetStage, PanIsConstantPower)
{
    // At pan -1 channel 0 carries the filtered signal at full level and channel 1 nothing.
    const auto hardLeft = runCabinet({{"cabPan", -1.0f}}, testInput());
    const auto& filtered = hardLeft[0];
    expectScaledDelayed(hardLeft, filtered, {1.0f, 0.0f}, 0, "pan -1");
    const auto c = std::cos(juce::MathConstants<float>::pi / 4.0f);
    expectScaledDelayed(runCabinet({{"cabPan", 0.0f}}, testInput()), filtered, {c, c}, 0, "pan 0");
    expectScaledDelayed(runCabinet({{"cabPan", 1.0f}}, testInput()), filtered, {0.0f, 1.0f}, 0, "pan +1");
}

TEST(CabinetStage, AMonoOutputKeepsTheCentreLevelAtEveryPan)
{
    // Panning means nothing on one channel: a mono output is 3 dB below the filtered signal
    // wherever the knob stands (channel 0 alone would fade to silence at +1).
    const auto filtered = runCabinet({{"cabPan", -1.0f}}, testInput())[0];
    const auto c = std::cos(juce::MathConstants<float>::pi / 4.0f);
    for (const float pan : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f})
    {
        const auto label = "mono, pan " + std::to_string(pan);
        expectScaledDelayed(runCabinet({{"cabPan", pan}}, testInput(), 1), filtered, {c, 0.0f}, 0, label.c_str(), 1);
    }
}

TEST(CabinetStage, AlignmentDelaysTheSlotItNames)
{
    const auto reference = runCabinet({{"cabPan", -1.0f}}, testInput())[0];
    struct Case
    {
        float blend, alignMs;
        int delay;
    };
    for (const auto& c : {Case{1.0f, 1.0f, 48}, Case{0.0f, -0.5f, 24}, Case{0.0f, 1.0f, 0}, Case{1.0f, -2.0f, 0}})
    {
        const auto output =
            runCabinet({{"cabPan", -1.0f}, {"cabBlend", c.blend}, {"cabAlignDelayMs", c.alignMs}}, testInput());
        expectScaledDelayed(output, reference, {1.0f, 0.0f}, c.delay,
                            ("blend " + std::to_string(c.blend) + " align " + std::to_string(c.alignMs)).c_str());
    }
}

TEST(CabinetStage, BlendLevelsFlipsLevelAndInvertScaleTheSlots)
{
    const auto reference = runCabinet({{"cabPan", -1.0f}}, testInput())[0];
    const auto minus6 = std::pow(10.0f, -6.0f / 20.0f), plus3 = std::pow(10.0f, 3.0f / 20.0f);
    struct Case
    {
        Settings settings;
        float gain;
    };
    const std::vector<Case> cases{
        {{{"cabBlend", 0.5f}}, 1.0f},
        {{{"cabBlend", 0.5f}, {"cabFlipB", 1.0f}}, 0.0f},
        {{{"cabBlend", 0.25f}, {"cabLevelA", -6.0f}, {"cabFlipA", 1.0f}}, -0.75f * minus6 + 0.25f},
        {{{"cabBlend", 1.0f}, {"cabLevelB", 3.0f}, {"cabLevelA", -24.0f}}, plus3},
        {{{"irLevelDb", -6.0f}, {"irPhaseInvert", 1.0f}}, -minus6},
    };
    for (const auto& c : cases)
    {
        auto settings = c.settings;
        settings.push_back({"cabPan", -1.0f});
        expectScaledDelayed(runCabinet(settings, testInput()), reference, {c.gain, 0.0f}, 0, settings[0].first);
    }
}

TEST(CabinetStage, HighCutStaysBelowHalfTheRate)
{
    const auto limited = runCabinet({{"cabPan", -1.0f}, {"irHighCutHz", 20000.0f}}, testInput(), 2, 32000.0f)[0];
    const auto direct = runCabinet({{"cabPan", -1.0f}, {"irHighCutHz", 15680.0f}}, testInput(), 2, 32000.0f)[0];
    for (size_t i = 0; i < limited.size(); ++i)
        ASSERT_FLOAT_EQ(limited[i], direct[i]) << i;
}
} // namespace
