/*
 * Tests how parameters turn plain values into display text and typed text back into values.
 * ParameterValueText::toText and fromText apply a unit Rule to a plain value, and the table test
 * checks that each unit parameter's getText and getValueForText agree with calling the rule
 * directly. Parameters with no rule show their own text, which the length limit cuts while rule
 * texts are never cut. The other tests cover suffixes, clamping, empty or non-numeric input, NaN
 * and infinity, and check that every displayed text reads back to itself.
 */
#include "processor/ParameterValueText.h"

#include "processor/TarnAudioProcessor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
struct ValueTextTest : testing::Test
{
    TarnAudioProcessor processor;

    // Looks a parameter up by id in the value tree. An unknown id is reported together with the
    // id.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // getText takes a normalised value, so the plain value is converted first. The default
    // maximumLength of 1024 keeps texts from being cut.
    juce::String textFor(const char* id, float plain, int maximumLength = 1024)
    {
        auto& p = parameter(id);
        return p.getText(p.convertTo0to1(plain), maximumLength);
    }

    // What the parameter holds after the text is typed: read, then clamped and snapped by JUCE.
    float plainForText(const char* id, const juce::String& text)
    {
        auto& p = parameter(id);
        // getValueForText returns a normalised value, which is mapped back to plain units so tests
        // can compare numbers as displayed.
        return p.convertFrom0to1(p.getValueForText(text));
    }
};

using Rule = ParameterValueText::Rule;

// Calls the rules directly with no parameter involved, so no grid snapping or clamping happens
// before formatting.
TEST(ValueTextRules, PlainValueToText)
{
    struct Case
    {
        Rule rule;
        float plain;
        const char* text;
    };
    // Traced cases: hertzOrKilohertz shows 999 as "999 Hz" and 1000 as "1.0 kHz". The decibels
    // rule shows -0.04 as "0.0 dB" with no minus sign, but -0.06 as "-0.1 dB". percentGeneral
    // keeps 0.153 as "15.3 %", while percentWhole rounds it to "15 %". millisecondsWhole still
    // shows 15.3 as "15.3 ms".
    const Case cases[]{
        // the parameters' defaults
        {Rule::decibels, 0.0f, "0.0 dB"},
        {Rule::decibels, -55.0f, "-55.0 dB"},
        {Rule::millisecondsWhole, 280.0f, "280 ms"},
        {Rule::milliseconds1, 4.0f, "4.0 ms"},
        {Rule::milliseconds2, 0.0f, "0.00 ms"},
        {Rule::hertzWhole, 120.0f, "120 Hz"},
        {Rule::hertz1, 4.0f, "4.0 Hz"},
        {Rule::hertz2, 1.2f, "1.20 Hz"},
        {Rule::hertzOrKilohertz, 200.0f, "200 Hz"},
        {Rule::hertzOrKilohertz, 1000.0f, "1.0 kHz"},
        {Rule::hertzOrKilohertz, 4000.0f, "4.0 kHz"},
        {Rule::percentGeneral, 0.15f, "15 %"},
        {Rule::percentGeneral, 0.12f, "12 %"},
        {Rule::percentWhole, 0.35f, "35 %"},
        {Rule::percentWhole, 1.0f, "100 %"},
        {Rule::ratio, 4.0f, "4.0:1"},
        {Rule::semitones, 0.0f, "+0 st"},
        {Rule::tempo, 120.0f, "120.0 BPM"},
        // the hertz / kilohertz switch
        {Rule::hertzOrKilohertz, 999.0f, "999 Hz"},
        {Rule::hertzOrKilohertz, 20000.0f, "20.0 kHz"},
        // one decimal on a finer grid; a negative value that rounds to zero shows no sign
        {Rule::decibels, -0.04f, "0.0 dB"},
        {Rule::decibels, -0.0f, "0.0 dB"},
        {Rule::milliseconds2, -0.0001f, "0.00 ms"},
        {Rule::semitones, -0.0f, "+0 st"},
        {Rule::decibels, -0.06f, "-0.1 dB"},
        {Rule::decibels, 3.47f, "3.5 dB"},
        {Rule::milliseconds2, -1.5f, "-1.50 ms"},
        // general percent keeps a fraction of a percent, whole percent rounds it away
        {Rule::percentGeneral, 0.153f, "15.3 %"},
        {Rule::percentWhole, 0.153f, "15 %"},
        {Rule::percentWhole, 0.456f, "46 %"},
        {Rule::millisecondsWhole, 15.3f, "15.3 ms"}, // zero decimals means "general", not "rounded"
        // sign handling of semitones
        {Rule::semitones, -5.0f, "-5 st"},
        {Rule::semitones, 7.0f, "+7 st"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(ParameterValueText::toText(c.rule, c.plain), juce::String(c.text)) << c.plain;
}

// For every unit parameter, checks at four normalised positions that the parameter's text equals
// the rule's text for the same plain value. It also checks that reading that text through the
// parameter equals the rule's fromText result (given 0.0f as its third argument) converted to
// normalised.
TEST_F(ValueTextTest, EachUnitParameterShowsAndReadsItsRule)
{
    struct RuleRow
    {
        Rule rule;
        std::vector<const char*> ids;
    };
    const RuleRow table[]{
        {Rule::decibels, {"outputVolume",   "gateThreshold",   "boostDb",        "gateHysteresisDb", "gateRangeDb",
                          "inputTrimDb",    "limiterThreshDb", "ampBassDb",      "ampMidDb",         "ampTrebleDb",
                          "ampPresenceDb",  "irLevelDb",       "cabLevelA",      "cabLevelB",        "distGainDb",
                          "distOutputDb",   "distPresenceDb",  "distGateDb",     "compThreshDb",     "compMakeupDb",
                          "peqBand1GainDb", "peqBand2GainDb",  "peqBand3GainDb", "metroLevel",       "looperLevel"}},
        {Rule::milliseconds1, {"gateAttackMs", "gateReleaseMs", "reverbPreDelayMs", "delayModDepth", "compAttackMs"}},
        {Rule::millisecondsWhole, {"delayTimeMs", "compReleaseMs"}},
        {Rule::percentGeneral, {"delayMix", "reverbMix", "cabBlend"}},
        {Rule::hertzWhole, {"tightLowCutHz", "wahCenterHz", "irLowCutHz", "irHighCutHz", "distTightHz", "distHiCutHz"}},
        {Rule::semitones, {"pitchShiftSemi"}},
        {Rule::milliseconds2, {"cabAlignDelayMs"}},
        {Rule::percentWhole, {"delayFeedback", "namBlend", "compMix"}},
        {Rule::hertz2, {"delayModRate", "chorusRate", "phaserRate", "flangerRate"}},
        {Rule::ratio, {"compRatio"}},
        {Rule::hertz1, {"tremoloRate"}},
        {Rule::hertzOrKilohertz, {"peqBand1Freq", "peqBand2Freq", "peqBand3Freq"}},
        {Rule::tempo, {"metroBpm"}},
    };

    int unitParameters = 0;
    for (const auto& row : table)
    {
        for (auto* id : row.ids)
        {
            ++unitParameters;
            auto& p = parameter(id);
            for (float normalised : {0.0f, 0.31f, 0.5f, 1.0f})
            {
                // Converting through the parameter keeps the plain value on that parameter's range
                // and skew. For example, 0.0 and 1.0 land on the start and end.
                const auto plain = p.convertFrom0to1(normalised);
                const auto text = ParameterValueText::toText(row.rule, plain);
                EXPECT_EQ(p.getText(normalised, 1024), text) << id;
                // Compared in normalised units, so the clamping that convertTo0to1 applies to the
                // rule's result is part of the expected value.
                EXPECT_FLOAT_EQ(p.getValueForText(text),
                                p.convertTo0to1(ParameterValueText::fromText(row.rule, text, 0.0f)))
                    << id << " reading " << text;
            }
        }
    }
    // 56 is the sum of the ids in the table: 25 decibels, 5 milliseconds1, 2 millisecondsWhole, 3
    // percentGeneral, 6 hertzWhole, 3 percentWhole, 4 hertz2, 3 hertzOrKilohertz, and 1 each for
    // semitones, milliseconds2, ratio, hertz1 and tempo.
    EXPECT_EQ(unitParameters, 56);
}

// In these cases the number of decimals matches the interval: 0.001 on reverbRoomSize gives
// "0.550", and 0.01 on drive gives "1.00". Bools show On or Off, and choices show the item at the
// plain index, so 4.0 on metroTimeSig gives "7/8".
TEST_F(ValueTextTest, DefaultTextsOfParametersWithoutUnit)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    const Case cases[]{
        {"reverbRoomSize", 0.55f, "0.550"}, {"drive", 1.0f, "1.00"},       {"cabPan", -0.25f, "-0.250"},
        {"peqBand2Q", 1.0f, "1.00"},        {"globalBypass", 1.0f, "On"},  {"limiterEnabled", 0.0f, "Off"},
        {"killRate", 2.0f, "1/16"},         {"metroTimeSig", 4.0f, "7/8"}, {"ampType", 1.0f, "Crunch"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(textFor(c.id, c.plain), c.text) << c.id << " at " << c.plain;
}

TEST_F(ValueTextTest, UnitParametersAtTheirDefaults)
{
    // Through the parameters themselves, so the framework's snapping to the grid comes first (it
    // turns the default 0 of some parameters into a negative zero).
    const std::pair<const char*, const char*> cases[]{
        {"outputVolume", "0.0 dB"},  {"cabAlignDelayMs", "0.00 ms"}, {"gateThreshold", "-55.0 dB"},
        {"delayTimeMs", "280 ms"},   {"gateAttackMs", "4.0 ms"},     {"tightLowCutHz", "120 Hz"},
        {"tremoloRate", "4.0 Hz"},   {"chorusRate", "1.20 Hz"},      {"peqBand1Freq", "200 Hz"},
        {"peqBand2Freq", "1.0 kHz"}, {"peqBand3Freq", "4.0 kHz"},    {"delayMix", "15 %"},
        {"reverbMix", "12 %"},       {"delayFeedback", "35 %"},      {"namBlend", "100 %"},
        {"compRatio", "4.0:1"},      {"pitchShiftSemi", "+0 st"},    {"metroBpm", "120.0 BPM"},
    };
    // The normalised default goes straight into getText, as a host would pass it.
    for (const auto& [id, text] : cases)
    {
        auto& p = parameter(id);
        EXPECT_EQ(p.getText(p.getDefaultValue(), 1024), text) << id;
    }
}

TEST_F(ValueTextTest, UnitTextsIgnoreTheLengthLimitWhileDefaultTextsAreCut)
{
    // "-55.0 dB" is eight characters, yet it survives a limit of 4.
    EXPECT_EQ(textFor("gateThreshold", -55.0f, 4), "-55.0 dB");
    // "0.550" is cut to its first four characters.
    EXPECT_EQ(textFor("reverbRoomSize", 0.55f, 4), "0.55");
}

TEST_F(ValueTextTest, TextToValue)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Traced cases: "2.5" on peqBand1Freq reads as 2.5 Hz and clamps to the start of 20, and "2.5
    // KHZ" is not read as kilohertz. "80 %" on delayMix reads 0.8 and clamps to 0.65. Empty text
    // on gateThreshold reads 0, which lies above the end of -20, and on compRatio reads 0, which
    // clamps to 1. A bool reads "2" as on. "1/8t" matches no item, so it gives index 0.
    const Case cases[]{
        {"peqBand1Freq", "2.5 kHz", 2500.0f},
        {"peqBand1Freq", "2.5kHz", 2500.0f},
        {"peqBand1Freq", "2.5", 20.0f},     // hertz, clamped
        {"peqBand1Freq", "2.5 KHZ", 20.0f}, // only the exact "kHz" means kilohertz
        {"peqBand1Freq", "440 Hz", 440.0f},
        {"delayMix", "50", 0.5f},
        {"delayMix", "50 %", 0.5f},
        {"delayMix", "80 %", 0.65f},
        {"namBlend", "25%", 0.25f},
        {"gateThreshold", "", -20.0f}, // no number reads 0, clamped to the nearer end
        {"gateThreshold", "loud", -20.0f},
        {"gateThreshold", "-60 dB", -60.0f},
        {"outputVolume", "-6dB", -6.0f},
        {"delayTimeMs", "  300 ms", 300.0f},
        {"compRatio", "", 1.0f},
        {"compRatio", "4.1:1", 4.1f},
        {"compRatio", "4.1", 4.1f},
        {"compRatio", "11", 11.0f},
        {"pitchShiftSemi", "-7 st", -7.0f},
        {"pitchShiftSemi", "+7", 7.0f},
        {"metroBpm", "98.5 BPM", 98.5f},
        {"drive", "2.5", 2.5f},
        {"globalBypass", "yes", 1.0f},
        {"globalBypass", "TRUE", 1.0f},
        {"globalBypass", "off", 0.0f},
        {"globalBypass", "2", 1.0f},
        {"globalBypass", "0", 0.0f},
        {"delayDivision", "1/8T", 3.0f},
        {"delayDivision", "1/8t", 0.0f}, // no item matches: first item
    };

    // The tolerance grows with magnitude, so 2500 Hz is allowed 0.25.
    for (const auto& c : cases)
        EXPECT_NEAR(plainForText(c.id, c.text), c.plain, 1e-4f * juce::jmax(1.0f, std::abs(c.plain)))
            << c.id << " from \"" << c.text << "\"";
}

// Unlike an out-of-range number, a non-finite reading neither clamps nor passes through. It gives
// the parameter's default, for example -55 on gateThreshold and 1000 on peqBand2Freq.
TEST_F(ValueTextTest, NonFiniteTextGivesTheDefaultNeverNaN)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    const Case cases[]{
        {"gateThreshold", "nan", -55.0f},
        {"gateThreshold", "nan dB", -55.0f},
        {"delayMix", "nan %", 0.15f},
        {"peqBand2Freq", "nan kHz", 1000.0f},
        {"peqBand3Freq", "inf Hz", 4000.0f},
        {"compRatio", "nan:1", 4.0f},
        {"drive", "nan", 1.0f},
        {"reverbRoomSize", "-inf", 0.55f},
        {"pitchShiftSemi", "nan", 0.0f},
    };

    for (const auto& c : cases)
    {
        const auto plain = plainForText(c.id, c.text);
        // Checked before the value itself, since a comparison with NaN would fail without saying
        // why.
        EXPECT_TRUE(std::isfinite(plain)) << c.id;
        EXPECT_NEAR(plain, c.plain, 1e-4f * juce::jmax(1.0f, std::abs(c.plain))) << c.id << " from " << c.text;
    }
}

TEST_F(ValueTextTest, EveryTextReadsBackToItself)
{
    // Typing back what a parameter shows lands on a value that shows the same text.
    for (auto* p : processor.getParameters())
    {
        // Covers both ends of the range plus positions between grid steps, so snapped values are
        // exercised.
        for (float normalised : {0.0f, 0.37f, 0.5f, 0.81f, 1.0f})
        {
            const auto text = p->getText(normalised, 1024);
            // The texts are compared rather than the values, since a typed text may land on any
            // value that displays the same. The cast exists only to name the parameter in a
            // failure message.
            EXPECT_EQ(p->getText(p->getValueForText(text), 1024), text)
                << dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
        }
    }
}
} // namespace
