/*
 * Pins the host-visible parameter layout of TarnAudioProcessor to a hand-written table in which
 * each row gives the index, id, display name, kind, range and plain default a parameter must have.
 * The first test walks the processor's parameter list in host order. It checks each JUCE parameter
 * object, its normalisable range and its default against the row with the same index, and checks
 * that ParameterIds::all agrees. The second test reaches each parameter by id through
 * processor.parameters and compares its raw value with the default. The last two tests check that
 * two processors never share parameter objects, and that off-grid plain values snap to the
 * interval and clamp to the range.
 */
#include "processor/ParameterIds.h"
#include "processor/TarnAudioProcessor.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Says which JUCE parameter class a row expects. The first test casts to AudioParameterFloat,
// AudioParameterBool or AudioParameterChoice by this tag, and only real rows have their range
// fields compared.
enum class Kind
{
    real,
    boolean,
    choice
};

struct ParameterRow
{
    // Must equal the parameter's position in processor.getParameters(), its getParameterIndex(),
    // and its position in ParameterIds::all.
    int index;
    // Compared with getParameterID() and with ParameterIds::all, and used as the key for
    // parameters.getParameter and getRawParameterValue.
    const char* id;
    // Compared with getName(1024), so the whole name must match with no truncation.
    const char* name;
    Kind kind;
    // A skew below 1, as with 0.25 on the EQ frequencies, gives more of the normalised travel to
    // the low end of the range; a skew of 1 is linear.
    float start, end, interval, skew; // floats only
    // Compared after the parameter's normalised default goes through convertFrom0to1, within 1e-5
    // times the magnitude (at least 1e-5). For example, 9000 on irHighCutHz allows an error of
    // 0.09.
    float defaultValue;               // plain value: 0/1 for bools, item index for choices
    // Compared item by item with choice->choices, so the item at position i is plain value i. For
    // example, delayDivision's default 1.0 selects "1/8".
    std::vector<const char*> items;   // choices only
};

// The host-visible parameter list: what saved projects, presets and MIDI mappings rely on.
const std::vector<ParameterRow> expectedParameters{
    {0, "globalBypass", "Global Bypass", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {1, "drive", "Drive", Kind::real, 1.0f, 10.0f, 0.01f, 1.0f, 1.0f, {}},
    {2, "outputVolume", "Output Volume", Kind::real, -36.0f, 12.0f, 0.01f, 1.0f, 0.0f, {}},
    {3, "gateThreshold", "Gate Threshold", Kind::real, -80.0f, -20.0f, 0.1f, 1.0f, -55.0f, {}},
    {4, "boostDb", "Boost", Kind::real, 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, {}},
    {5, "gateAttackMs", "Gate Attack", Kind::real, 0.1f, 60.0f, 0.1f, 0.5f, 4.0f, {}},
    {6, "gateReleaseMs", "Gate Release", Kind::real, 5.0f, 350.0f, 0.1f, 0.45f, 90.0f, {}},
    {7, "gateHysteresisDb", "Gate Hysteresis", Kind::real, 0.0f, 18.0f, 0.1f, 1.0f, 6.0f, {}},
    {8, "gateRangeDb", "Gate Range", Kind::real, -80.0f, -6.0f, 0.1f, 1.0f, -80.0f, {}},
    {9, "delayTimeMs", "Delay Time", Kind::real, 40.0f, 800.0f, 1.0f, 0.4f, 280.0f, {}},
    {10, "delayMix", "Delay Mix", Kind::real, 0.0f, 0.65f, 0.001f, 1.0f, 0.15f, {}},
    {11, "delaySync", "Delay Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {12,
     "delayDivision",
     "Delay Division",
     Kind::choice,
     0.0f,
     4.0f,
     1.0f,
     1.0f,
     1.0f,
     {"1/4", "1/8", "1/8D", "1/8T", "1/16"}},
    {13, "reverbMix", "Reverb Mix", Kind::real, 0.0f, 0.75f, 0.001f, 1.0f, 0.12f, {}},
    {14, "reverbRoomSize", "Reverb Room", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.55f, {}},
    {15, "reverbDamping", "Reverb Damping", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.4f, {}},
    {16, "reverbWidth", "Reverb Width", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, {}},
    {17, "reverbPreDelayMs", "Reverb Pre-Delay", Kind::real, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, {}},
    {18, "inputTrimDb", "Input Trim", Kind::real, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, {}},
    {19, "limiterThreshDb", "Limiter Threshold", Kind::real, -12.0f, 0.0f, 0.1f, 1.0f, -0.3f, {}},
    {20, "limiterEnabled", "Limiter", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, {}},
    {21, "ampType", "Amp Type", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, {"Clean", "Crunch", "Lead"}},
    {22, "metalMode", "Metal Mode", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {23, "tightLowCutHz", "Tight Low Cut", Kind::real, 40.0f, 240.0f, 1.0f, 0.5f, 120.0f, {}},
    {24, "pitchShiftSemi", "Pitch Shift", Kind::real, -12.0f, 12.0f, 1.0f, 1.0f, 0.0f, {}},
    {25, "wahEnable", "Wah Enable", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {26, "wahAuto", "Wah Auto", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, {}},
    {27, "wahCenterHz", "Wah Center", Kind::real, 250.0f, 2200.0f, 1.0f, 0.45f, 900.0f, {}},
    {28, "wahDepth", "Wah Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.6f, {}},
    {29, "killEnable", "Kill Switch", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {30, "killRate", "Kill Rate", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, 2.0f, {"1/4", "1/8", "1/16", "1/32"}},
    {31, "killDepth", "Kill Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, {}},
    {32, "ampBassDb", "Amp Bass", Kind::real, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {33, "ampMidDb", "Amp Mid", Kind::real, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {34, "ampTrebleDb", "Amp Treble", Kind::real, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {35, "ampPresenceDb", "Amp Presence", Kind::real, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {36, "irLowCutHz", "IR Low Cut", Kind::real, 20.0f, 1200.0f, 1.0f, 0.35f, 80.0f, {}},
    {37, "irHighCutHz", "IR High Cut", Kind::real, 1200.0f, 20000.0f, 1.0f, 0.35f, 9000.0f, {}},
    {38, "irLevelDb", "IR Level", Kind::real, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {39, "irPhaseInvert", "IR Phase Invert", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {40, "cabBlend", "Cab Blend", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, {}},
    {41, "cabLevelA", "Cab A Level", Kind::real, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {42, "cabLevelB", "Cab B Level", Kind::real, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {43, "cabFlipA", "Cab Flip A", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {44, "cabFlipB", "Cab Flip B", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {45, "cabPan", "Cab Pan", Kind::real, -1.0f, 1.0f, 0.001f, 1.0f, 0.0f, {}},
    {46, "cabAlignDelayMs", "Cab Align Delay", Kind::real, -2.0f, 2.0f, 0.01f, 1.0f, 0.0f, {}},
    {47, "oversamplingMode", "Oversampling", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, {"Off", "2x", "4x"}},
    {48, "delayFeedback", "Delay Feedback", Kind::real, 0.0f, 0.95f, 0.001f, 1.0f, 0.35f, {}},
    {49, "delayModRate", "Delay Mod Rate", Kind::real, 0.01f, 8.0f, 0.01f, 0.4f, 0.5f, {}},
    {50, "delayModDepth", "Delay Mod Depth", Kind::real, 0.0f, 20.0f, 0.1f, 1.0f, 0.0f, {}},
    {51, "namBypass", "NAM Bypass", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {52, "namAutoMatch", "NAM Auto Match", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, {}},
    {53, "namFullRig", "NAM Full Rig", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, {}},
    {54, "namBlend", "NAM Blend", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, {}},
    {55, "distEnable", "Distortion", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {56, "distGainDb", "Dist Gain", Kind::real, 0.0f, 42.0f, 0.1f, 1.0f, 18.0f, {}},
    {57, "distDrive", "Dist Drive", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.82f, {}},
    {58, "distTone", "Dist Tone", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.55f, {}},
    {59, "distMix", "Dist Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, {}},
    {60, "distOutputDb", "Dist Output", Kind::real, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, {}},
    {61, "distMode", "Dist Mode", Kind::choice, 0.0f, 3.0f, 1.0f, 1.0f, 1.0f, {"Tight", "Brutal", "Fuzz", "Insane"}},
    {62, "distTightHz", "Dist Low Cut", Kind::real, 60.0f, 320.0f, 1.0f, 0.45f, 140.0f, {}},
    {63, "distHiCutHz", "Dist Hi Cut", Kind::real, 2500.0f, 12000.0f, 10.0f, 0.4f, 6500.0f, {}},
    {64, "distPresenceDb", "Dist Presence", Kind::real, -12.0f, 12.0f, 0.1f, 1.0f, 2.0f, {}},
    {65, "distGateDb", "Dist Gate", Kind::real, -80.0f, -30.0f, 0.1f, 1.0f, -58.0f, {}},
    {66, "compEnable", "Compressor", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {67, "compThreshDb", "Comp Threshold", Kind::real, -40.0f, 0.0f, 0.1f, 1.0f, -18.0f, {}},
    {68, "compRatio", "Comp Ratio", Kind::real, 1.0f, 20.0f, 0.1f, 0.5f, 4.0f, {}},
    {69, "compAttackMs", "Comp Attack", Kind::real, 0.1f, 100.0f, 0.1f, 0.4f, 10.0f, {}},
    {70, "compReleaseMs", "Comp Release", Kind::real, 10.0f, 500.0f, 1.0f, 0.45f, 120.0f, {}},
    {71, "compMakeupDb", "Comp Makeup", Kind::real, 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, {}},
    {72, "compMix", "Comp Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 1.0f, {}},
    {73, "chorusEnable", "Chorus", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {74, "chorusRate", "Chorus Rate", Kind::real, 0.1f, 6.0f, 0.01f, 0.5f, 1.2f, {}},
    {75, "chorusDepth", "Chorus Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, {}},
    {76, "chorusMix", "Chorus Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, {}},
    {77, "phaserEnable", "Phaser", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {78, "phaserRate", "Phaser Rate", Kind::real, 0.05f, 5.0f, 0.01f, 0.5f, 0.5f, {}},
    {79, "phaserDepth", "Phaser Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.6f, {}},
    {80, "phaserFeedback", "Phaser Feedback", Kind::real, 0.0f, 0.95f, 0.001f, 1.0f, 0.3f, {}},
    {81, "phaserMix", "Phaser Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, {}},
    {82, "flangerEnable", "Flanger", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {83, "flangerRate", "Flanger Rate", Kind::real, 0.05f, 5.0f, 0.01f, 0.5f, 0.3f, {}},
    {84, "flangerDepth", "Flanger Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, {}},
    {85, "flangerFeedback", "Flanger Feedback", Kind::real, -0.95f, 0.95f, 0.001f, 1.0f, 0.3f, {}},
    {86, "flangerMix", "Flanger Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, {}},
    {87, "tremoloEnable", "Tremolo", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {88, "tremoloRate", "Tremolo Rate", Kind::real, 0.5f, 12.0f, 0.01f, 0.5f, 4.0f, {}},
    {89, "tremoloDepth", "Tremolo Depth", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f, 0.6f, {}},
    {90, "tremoloSync", "Tremolo Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {91, "tremoloShape", "Tremolo Shape", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, {"Sine", "Square", "Triangle"}},
    {92,
     "tremoloDivision",
     "Tremolo Division",
     Kind::choice,
     0.0f,
     4.0f,
     1.0f,
     1.0f,
     1.0f,
     {"1/4", "1/8", "1/8D", "1/8T", "1/16"}},
    {93, "peqEnable", "Parametric EQ", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {94, "peqBand1Freq", "PEQ 1 Freq", Kind::real, 20.0f, 20000.0f, 1.0f, 0.25f, 200.0f, {}},
    {95, "peqBand1GainDb", "PEQ 1 Gain", Kind::real, -15.0f, 15.0f, 0.1f, 1.0f, 0.0f, {}},
    {96, "peqBand1Q", "PEQ 1 Q", Kind::real, 0.1f, 10.0f, 0.01f, 0.5f, 1.0f, {}},
    {97, "peqBand2Freq", "PEQ 2 Freq", Kind::real, 20.0f, 20000.0f, 1.0f, 0.25f, 1000.0f, {}},
    {98, "peqBand2GainDb", "PEQ 2 Gain", Kind::real, -15.0f, 15.0f, 0.1f, 1.0f, 0.0f, {}},
    {99, "peqBand2Q", "PEQ 2 Q", Kind::real, 0.1f, 10.0f, 0.01f, 0.5f, 1.0f, {}},
    {100, "peqBand3Freq", "PEQ 3 Freq", Kind::real, 20.0f, 20000.0f, 1.0f, 0.25f, 4000.0f, {}},
    {101, "peqBand3GainDb", "PEQ 3 Gain", Kind::real, -15.0f, 15.0f, 0.1f, 1.0f, 0.0f, {}},
    {102, "peqBand3Q", "PEQ 3 Q", Kind::real, 0.1f, 10.0f, 0.01f, 0.5f, 1.0f, {}},
    {103, "metroEnable", "Metronome", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {104, "metroSync", "Metronome Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {105, "metroBpm", "Metronome BPM", Kind::real, 30.0f, 300.0f, 0.1f, 1.0f, 120.0f, {}},
    {106, "metroLevel", "Metronome Level", Kind::real, -30.0f, 0.0f, 0.1f, 1.0f, -12.0f, {}},
    {107,
     "metroTimeSig",
     "Metronome Time Sig",
     Kind::choice,
     0.0f,
     4.0f,
     1.0f,
     1.0f,
     0.0f,
     {"4/4", "3/4", "6/8", "5/4", "7/8"}},
    {108, "looperLevel", "Looper Level", Kind::real, -30.0f, 6.0f, 0.1f, 1.0f, 0.0f, {}},
    {109, "widenerEnable", "Stereo Widener", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}},
    {110, "widenerWidth", "Width", Kind::real, 0.0f, 2.0f, 0.01f, 1.0f, 1.0f, {}},
};

// gtest builds a fresh fixture, and so a fresh processor, for each TEST_F. Checks of defaults
// therefore see values no earlier test has changed.
struct ParameterLayoutTest : testing::Test
{
    TarnAudioProcessor processor;

    // Returns the host-order parameter as a RangedAudioParameter. Callers must keep the index
    // inside the list; the first test asserts the list size before any lookup.
    juce::RangedAudioParameter& parameterAt(int index)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        EXPECT_NE(p, nullptr);
        return *p;
    }
};

// Goes row by row through the table. The identity checks apply to every kind; the range checks
// apply to real rows, the class check to boolean rows, and the item-list check to choice rows.
TEST_F(ParameterLayoutTest, HostOrderIdsNamesKindsRangesAndDefaultsMatchTheTable)
{
    // The size checks come first, so the indexed lookups below stay inside both lists, and an
    // added or removed parameter fails here before any row is compared.
    ASSERT_EQ(processor.getParameters().size(), (int) expectedParameters.size());
    ASSERT_EQ(ParameterIds::all.size(), expectedParameters.size());

    for (const auto& row : expectedParameters)
    {
        // Attaches the row's id to every failure reported inside this iteration.
        SCOPED_TRACE(row.id);
        auto& p = parameterAt(row.index);

        EXPECT_EQ(ParameterIds::all[(size_t) row.index], row.id);
        EXPECT_EQ(p.getParameterIndex(), row.index);
        EXPECT_EQ(p.getParameterID(), row.id);
        // Every parameter must carry version hint 1.
        EXPECT_EQ(p.getVersionHint(), 1);
        EXPECT_EQ(p.getName(1024), row.name);
        // The label is empty for every parameter. Where a unit is shown, it is part of the value
        // text instead.
        EXPECT_EQ(p.getLabel(), "");
        EXPECT_EQ(p.getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE(p.isAutomatable());
        EXPECT_FALSE(p.isMetaParameter());
        EXPECT_FALSE(p.isOrientationInverted());

        const auto& range = p.getNormalisableRange();
        // getDefaultValue() is normalised, so it is mapped back to plain units before comparison.
        // A bool maps onto 0..1 and a choice onto 0..count-1.
        const auto plainDefault = range.convertFrom0to1(p.getDefaultValue());
        // Defaults sit on the interval grid, so they read back exactly (to float rounding).
        EXPECT_NEAR(plainDefault, row.defaultValue, 1e-5f * juce::jmax(1.0f, std::abs(row.defaultValue)));
        // A fresh processor must not move any value away from its default during construction.
        EXPECT_FLOAT_EQ(p.getValue(), p.getDefaultValue()) << "a fresh processor holds the default";

        switch (row.kind)
        {
        case Kind::real:
            // ASSERT returns from the whole test body, so a wrong class ends the check of all
            // remaining rows instead of reading a range that belongs to another type.
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(&p), nullptr);
            EXPECT_FLOAT_EQ(range.start, row.start);
            EXPECT_FLOAT_EQ(range.end, row.end);
            EXPECT_FLOAT_EQ(range.interval, row.interval);
            EXPECT_FLOAT_EQ(range.skew, row.skew);
            // With symmetricSkew false, the skew runs from start to end rather than out from the
            // middle of the range.
            EXPECT_FALSE(range.symmetricSkew);
            break;
        case Kind::boolean:
            // EXPECT is enough here, because nothing below uses the cast pointer.
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(&p), nullptr);
            break;
        case Kind::choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p);
            ASSERT_NE(choice, nullptr);
            // The count is asserted before the loop indexes choice->choices by the table's item
            // count.
            ASSERT_EQ(choice->choices.size(), (int) row.items.size());
            for (size_t i = 0; i < row.items.size(); ++i)
                EXPECT_EQ(choice->choices[(int) i], row.items[i]);
            break;
        }
        }
    }
}

// Checks that the value tree resolves each id to the same object the host sees at that index. It
// also checks that the tree's raw value, which is held in plain units, starts at the table
// default.
TEST_F(ParameterLayoutTest, TreeReachesEveryParameterByIdAndHoldsItsDefault)
{
    for (const auto& row : expectedParameters)
    {
        SCOPED_TRACE(row.id);
        auto* p = processor.parameters.getParameter(row.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, processor.getParameters()[row.index]);

        // getRawParameterValue gives an atomic float in plain units, so it is compared with
        // defaultValue directly, without convertFrom0to1.
        auto* raw = processor.parameters.getRawParameterValue(row.id);
        ASSERT_NE(raw, nullptr);
        EXPECT_NEAR(raw->load(), row.defaultValue, 1e-5f * juce::jmax(1.0f, std::abs(row.defaultValue)));
    }
}

TEST_F(ParameterLayoutTest, EachCallCreatesNewParameterObjects)
{
    // Two processors never share parameter objects (each layout call builds its own).
    TarnAudioProcessor other;
    // Compares pointers index by index over this processor's list; the first test ties that list's
    // length to the table.
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_NE(processor.getParameters()[i], other.getParameters()[i]);
}

// Feeds plain values through the range's own snapping and clamping, then reads back the plain
// value the tree stores.
TEST_F(ParameterLayoutTest, OffGridPlainValuesSnapAndClamp)
{
    struct Case
    {
        const char* id;
        float plain, expected;
    };
    // Traced cases: gateAttackMs has a 0.1 interval, so 4.04 becomes 4.0. distHiCutHz steps by 10,
    // so 6504 becomes 6500. drive starts at 1, so 0 clamps up to 1. delayMix ends at 0.65, so 0.9
    // clamps down to it. pitchShiftSemi steps by 1, so 2.4 becomes 2. The ampType choice rounds
    // 1.7 to item 2, and the globalBypass bool rounds 0.7 to 1.
    const Case cases[]{
        {"gateAttackMs", 4.04f, 4.0f}, {"distHiCutHz", 6504.0f, 6500.0f}, {"drive", 0.0f, 1.0f},
        {"delayMix", 0.9f, 0.65f},     {"pitchShiftSemi", 2.4f, 2.0f},    {"ampType", 1.7f, 2.0f},
        {"globalBypass", 0.7f, 1.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* p = processor.parameters.getParameter(c.id);
        const auto& range = p->getNormalisableRange();
        // setValueNotifyingHost takes a normalised value, so the snapped plain value is converted
        // with convertTo0to1 first.
        p->setValueNotifyingHost(range.convertTo0to1(range.snapToLegalValue(c.plain)));
        // The raw value is in plain units, so a plain expected value can be compared with an
        // absolute tolerance of 1e-4.
        EXPECT_NEAR(processor.parameters.getRawParameterValue(c.id)->load(), c.expected, 1e-4f);
    }
}
} // namespace
