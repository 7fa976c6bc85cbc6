// Properties every stage of the chain must keep, checked through the whole processor with the
// stage switched on by its parameters: silence stays silent (or decays, for stages with a tail),
// loud and DC input stay finite, nothing non-finite comes out, the host's block size does not
// change the output, and processing touches the heap not at all.
#include "ProcessorTestSupport.h"

#include <cmath>

using namespace orvel::test;

namespace
{
struct StageCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    // Silence in gives exactly silence out; otherwise the output must only decay.
    bool silentOnSilence = true;
    // The block-size check runs the cabinet (and tone stack) only for rows that set this, at a
    // tolerance for its FFT convolution's rounding; other rows are compared bit-tight without them.
    bool throughCabinet = false;
};

void PrintTo(const StageCase& stageCase, std::ostream* os)
{
    *os << stageCase.name;
}

// Every stage that is built adds its row (or rows, for its modes) here.
const std::vector<StageCase>& stageCases()
{
    static const std::vector<StageCase> cases{
        {"DefaultChain", {}},
        {"BuiltInAmpOversampled2x", {{"oversamplingMode", 1.0f}}},
        {"BuiltInAmpOversampled4x", {{"oversamplingMode", 2.0f}}},
        // The metronome clicks over silence at a steady level: neither silent nor growing.
        {"Metronome", {{"metroEnable", 1.0f}, {"metroBpm", 300.0f}, {"metroLevel", 0.0f}}, false},
        {"Metronome7of8Synced",
         {{"metroEnable", 1.0f}, {"metroSync", 1.0f}, {"metroTimeSig", 4.0f}, {"metroBpm", 300.0f}},
         false},
        {"LimiterLowThreshold", {{"limiterEnabled", 1.0f}, {"limiterThreshDb", -12.0f}, {"inputTrimDb", 12.0f}}},
        {"LimiterOff", {{"limiterEnabled", 0.0f}}},
        {"ParametricEqualiser",
         {{"peqEnable", 1.0f},
          {"peqBand1Freq", 20.0f},
          {"peqBand1GainDb", 15.0f},
          {"peqBand1Q", 10.0f},
          {"peqBand2GainDb", -15.0f},
          {"peqBand3Freq", 20000.0f},
          {"peqBand3GainDb", 15.0f}}},
        {"StereoWidener", {{"widenerEnable", 1.0f}, {"widenerWidth", 2.0f}}},
        {"Chorus", {{"chorusEnable", 1.0f}, {"chorusDepth", 1.0f}, {"chorusRate", 6.0f}, {"chorusMix", 1.0f}}},
        {"Phaser", {{"phaserEnable", 1.0f}, {"phaserDepth", 1.0f}, {"phaserFeedback", 0.95f}, {"phaserMix", 1.0f}}},
        {"FlangerPositiveFeedback", {{"flangerEnable", 1.0f}, {"flangerFeedback", 0.95f}, {"flangerMix", 1.0f}}},
        {"FlangerNegativeFeedback", {{"flangerEnable", 1.0f}, {"flangerFeedback", -0.95f}, {"flangerDepth", 1.0f}}},
        {"TremoloSquareSynced",
         {{"tremoloEnable", 1.0f},
          {"tremoloShape", 1.0f},
          {"tremoloSync", 1.0f},
          {"tremoloDivision", 3.0f},
          {"tremoloDepth", 1.0f}}},
        {"TremoloTriangle", {{"tremoloEnable", 1.0f}, {"tremoloShape", 2.0f}, {"tremoloRate", 12.0f}}},
        {"DelaySyncedModulated",
         {{"delayMix", 0.65f},
          {"delayFeedback", 0.95f},
          {"delaySync", 1.0f},
          {"delayDivision", 2.0f},
          {"delayModDepth", 20.0f},
          {"delayModRate", 8.0f}}},
        {"DelayFree", {{"delayMix", 0.65f}, {"delayFeedback", 0.95f}, {"delayTimeMs", 40.0f}}},
        {"ReverbPreDelayed",
         {{"reverbMix", 0.75f}, {"reverbRoomSize", 1.0f}, {"reverbDamping", 0.0f}, {"reverbPreDelayMs", 100.0f}}},
        {"AllModulationDelayAndReverb",
         {{"peqEnable", 1.0f},
          {"peqBand2GainDb", 12.0f},
          {"widenerEnable", 1.0f},
          {"widenerWidth", 1.5f},
          {"chorusEnable", 1.0f},
          {"phaserEnable", 1.0f},
          {"flangerEnable", 1.0f},
          {"tremoloEnable", 1.0f},
          {"tremoloSync", 1.0f},
          {"delaySync", 1.0f},
          {"delayMix", 0.65f},
          {"delayFeedback", 0.95f},
          {"delayModDepth", 20.0f},
          {"reverbMix", 0.75f},
          {"reverbPreDelayMs", 100.0f}}},
        {"Compressor", {{"compEnable", 1.0f}, {"compThreshDb", -40.0f}, {"compRatio", 20.0f}, {"compMakeupDb", 24.0f}}},
        {"GateWideOpenWithBoost", {{"gateThreshold", -80.0f}, {"gateRangeDb", -6.0f}, {"boostDb", 24.0f}}},
        {"MetalModeTightCut", {{"metalMode", 1.0f}, {"tightLowCutHz", 240.0f}}},
        {"WahManual", {{"wahEnable", 1.0f}, {"wahAuto", 0.0f}, {"wahCenterHz", 2200.0f}, {"wahDepth", 1.0f}}},
        // With depth above 0 the sweep moves at sub-block starts, which the host's block size sets.
        {"WahAutoDepthZero", {{"wahEnable", 1.0f}, {"wahAuto", 1.0f}, {"wahDepth", 0.0f}}},
        {"DistortionTight", {{"distEnable", 1.0f}, {"distMode", 0.0f}}},
        {"DistortionBrutal", {{"distEnable", 1.0f}, {"distMode", 1.0f}, {"distGainDb", 42.0f}}},
        // The asymmetric voicings turn silence into a small steady offset (held down by the gate).
        {"DistortionFuzz", {{"distEnable", 1.0f}, {"distMode", 2.0f}, {"distDrive", 1.0f}}, false},
        {"DistortionInsane", {{"distEnable", 1.0f}, {"distMode", 3.0f}, {"distMix", 0.5f}}, false},
        {"ToneStack",
         {{"ampBassDb", 9.0f}, {"ampMidDb", -6.0f}, {"ampTrebleDb", 6.0f}, {"ampPresenceDb", 12.0f}},
         true,
         true},
        {"DefaultChainThroughCabinet", {}, true, true},
        {"PitchShiftUp", {{"pitchShiftSemi", 12.0f}}},
        {"PitchShiftDown", {{"pitchShiftSemi", -7.0f}}},
        {"KillSwitch", {{"killEnable", 1.0f}, {"killRate", 3.0f}, {"killDepth", 0.7f}}},
        {"CabinetBlendDelayBFlipsPan",
         {{"cabBlend", 0.4f},
          {"cabAlignDelayMs", 1.37f},
          {"cabFlipA", 1.0f},
          {"cabLevelB", 6.0f},
          {"cabPan", 0.3f},
          {"irPhaseInvert", 1.0f},
          {"irLowCutHz", 300.0f},
          {"irHighCutHz", 3000.0f},
          {"irLevelDb", 6.0f}},
         true,
         true},
        {"CabinetDelayA", {{"cabBlend", 0.5f}, {"cabAlignDelayMs", -2.0f}, {"cabPan", -1.0f}}, true, true},
    };
    return cases;
}

struct StageProperties : testing::TestWithParam<StageCase>
{
    static constexpr double rate = 48000.0;

    std::unique_ptr<TarnAudioProcessor> makeProcessor(int blockSize, bool skipCabinet = false) const
    {
        auto processor = std::make_unique<TarnAudioProcessor>();
        processor->skipToneStackAndCabinet(skipCabinet);
        for (const auto& [id, value] : GetParam().settings)
            setParameter(*processor, id, value);
        processor->prepareToPlay(rate, blockSize);
        return processor;
    }

    static bool allFinite(const Signal& signal)
    {
        for (const auto& channel : signal)
            for (auto x : channel)
                if (!std::isfinite(x))
                    return false;
        return true;
    }

    static float peakOf(const Signal& signal, int from, int to)
    {
        float peak = 0.0f;
        for (const auto& channel : signal)
            for (int i = from; i < to; ++i)
                peak = std::max(peak, std::abs(channel[(size_t) i]));
        return peak;
    }
};

float guitarLike(int ch, int i)
{
    const auto t = (float) i / 48000.0f;
    const auto envelope = std::exp(-3.0f * std::fmod(t, 0.5f));
    return envelope * (0.5f * std::sin(2.0f * 3.14159265f * 110.0f * t + (float) ch) +
                       0.2f * std::sin(2.0f * 3.14159265f * 330.0f * t));
}

TEST_P(StageProperties, SilenceInGivesSilenceOrADecayingTail)
{
    auto processor = makeProcessor(128);
    const auto length = 48000;
    const auto output = render(*processor, makeSignal(length, [](int, int) { return 0.0f; }), 128);

    ASSERT_TRUE(allFinite(output));
    if (GetParam().silentOnSilence)
        EXPECT_EQ(peakOf(output, 0, length), 0.0f);
    else
        EXPECT_LE(peakOf(output, length / 2, length), peakOf(output, 0, length / 2) + 1e-6f);
}

TEST_P(StageProperties, LoudAndDcInputStayFinite)
{
    for (float level : {1.0f, 8.0f, 1000.0f})
    {
        auto processor = makeProcessor(128);
        const auto dc = render(*processor, makeSignal(24000, [](int, int) { return 1.0f; }), 128);
        auto loud = makeSignal(24000, guitarLike);
        for (auto& channel : loud)
            for (auto& x : channel)
                x *= level;
        const auto out = render(*processor, loud, 128);
        EXPECT_TRUE(allFinite(dc)) << "level " << level;
        EXPECT_TRUE(allFinite(out)) << "level " << level;
    }
}

TEST_P(StageProperties, HostBlockSizeDoesNotChangeTheOutput)
{
    const auto input = makeSignal(9000, guitarLike);
    const bool throughCabinet = GetParam().throughCabinet;
    auto reference = makeProcessor(128, !throughCabinet);
    const auto expected = render(*reference, input, 128);
    // The cabinet's FFT convolution (single precision) rounds differently when the host's blocks
    // cut the sub-blocks differently: up to about 1.5e-4 of the signal's peak. A fault (a lost or
    // repeated sample, a state reset at a block edge) shows up far above that.
    const auto tolerance =
        throughCabinet ? std::max(1e-5f, 3e-4f * peakOf(expected, 0, (int) expected[0].size())) : 1e-5f;

    for (int blockSize : {1, 64, 300, 1024})
    {
        auto processor = makeProcessor(blockSize, !throughCabinet);
        const auto output = render(*processor, input, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < expected[0].size(); ++i)
                ASSERT_NEAR(output[(size_t) ch][i], expected[(size_t) ch][i], tolerance)
                    << "block " << blockSize << ", channel " << ch << ", sample " << i;
    }
}

TEST_P(StageProperties, ProcessingNeitherAllocatesNorFrees)
{
    auto processor = makeProcessor(512);
    long long allocations = 0, frees = 0;
    render(*processor, makeSignal(48000, guitarLike), 512, &allocations, &frees);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

INSTANTIATE_TEST_SUITE_P(Chain, StageProperties, testing::ValuesIn(stageCases()),
                         [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });
} // namespace
