// The input stages and the distortion pedal switched on through the whole processor: each one
// changes what comes out, and switching it off again gives the default output back.
#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
float pluckedNoise(int ch, int i)
{
    static const auto noise = noiseSignal(
        24000, 1.0f, [](int) { return 1.0f; }, 11);
    return 0.4f * std::exp(-4.0f * (float) (i % 12000) / 12000.0f) * noise[(size_t) ch][(size_t) i];
}

Signal renderWith(const std::vector<std::pair<const char*, float>>& settings)
{
    TarnAudioProcessor processor;
    for (const auto& [id, value] : settings)
        setParameter(processor, id, value);
    processor.prepareToPlay(48000.0, 128);
    return render(processor, makeSignal(24000, pluckedNoise), 128);
}

TEST(InputStagesInProcessor, EachStageChangesTheOutputAndOffMeansUnchanged)
{
    const auto reference = renderWith({});
    const std::vector<std::pair<const char*, float>> switchedOn[]{
        {{"compEnable", 1.0f}, {"compThreshDb", -30.0f}},
        {{"wahEnable", 1.0f}},
        {{"wahEnable", 1.0f}, {"wahAuto", 0.0f}},
        {{"distEnable", 1.0f}},
        {{"distEnable", 1.0f}, {"distMode", 3.0f}},
        {{"metalMode", 1.0f}},
        {{"boostDb", 6.0f}},
        {{"gateThreshold", -20.0f}},
    };
    for (const auto& settings : switchedOn)
    {
        const auto output = renderWith(settings);
        EXPECT_GT(maxDifference(output, reference), 1e-3) << settings[0].first;
        for (const auto& channel : output)
            for (auto x : channel)
                ASSERT_TRUE(std::isfinite(x)) << settings[0].first;
    }

    // Switched off with other settings of the stage changed: the default output, bit for bit.
    EXPECT_EQ(renderWith({{"compEnable", 0.0f}, {"compRatio", 20.0f}, {"compMakeupDb", 12.0f}}), reference);
    EXPECT_EQ(renderWith({{"wahEnable", 0.0f}, {"wahDepth", 1.0f}}), reference);
    EXPECT_EQ(renderWith({{"distEnable", 0.0f}, {"distMode", 2.0f}, {"distGainDb", 40.0f}}), reference);
}
} // namespace
