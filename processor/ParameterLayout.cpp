/*
 * Builds the processor's parameter layout from three helpers: a float with a range, a default and
 * an optional text rule; a switch; and a choice from a string list. Every parameter gets version
 * hint 1 through idOf. createParameterLayout calls the helpers in the order of ParameterIds::all,
 * generating the three parametric EQ bands in a loop. The float text rules come from
 * ParameterValueText, whose toText and fromText feed each parameter's display and typed-entry
 * functions.
 */
#include "processor/ParameterIds.h"
#include "processor/ParameterValueText.h"
#include "processor/TarnAudioProcessor.h"

#include <optional>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Rule = ParameterValueText::Rule;

// One float's value range, passed field by field to juce::NormalisableRange. interval is the step
// that values snap to. A skew of 1 is linear, while a skew below 1 gives more of the control's
// travel to the low end. For Comp Ratio {1, 20, 0.1, 0.5}, mid-travel maps to 1 + 19 × 0.5^(1/0.5)
// = 5.75 before snapping.
struct Range
{
    float start, end, interval, skew;
};

// Every id carries version hint 1. A parameter added later would use the same hint, since idOf has
// no other value to give.
juce::ParameterID idOf(const juce::String& id)
{
    return {id, 1};
}

// A unit gives the parameter its value texts; without one, JUCE's default number text stays and
// only typed text is read through the non-finite guard.
void addFloat(Layout& layout, const juce::String& id, const juce::String& name, Range range, float defaultValue,
              std::optional<Rule> unit)
{
    // The label stays empty because any unit is written into the value text itself by the rule's
    // toText.
    auto attributes = juce::AudioParameterFloatAttributes().withLabel({}).withCategory(
        juce::AudioProcessorParameter::genericParameter);

    if (unit.has_value())
    {
        // The rule and defaultValue are captured by value because the parameter keeps these
        // functions long after addFloat returns. Capturing locals by reference would leave the
        // parameter reading dead stack slots.
        const auto rule = *unit;
        // toText ignores JUCE's maximum-length argument. fromText falls back to defaultValue when
        // the typed text reads as a non-finite number.
        attributes =
            attributes
                .withStringFromValueFunction([rule](float value, int)
                                             { return ParameterValueText::toText(rule, value); })
                .withValueFromStringFunction([rule, defaultValue](const juce::String& text)
                                             { return ParameterValueText::fromText(rule, text, defaultValue); });
    }
    else
    {
        attributes = attributes.withValueFromStringFunction(
            [defaultValue](const juce::String& text)
            { return ParameterValueText::fromPlainNumberText(text, defaultValue); });
    }

    // The final false turns off symmetric skew, so a skew below 1 always favours the range start
    // rather than the midpoint. This matters even for a range centred on zero.
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        idOf(id), name, juce::NormalisableRange<float>(range.start, range.end, range.interval, range.skew, false),
        defaultValue, attributes));
}

void addBool(Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    // Switches get JUCE's default value texts and no custom parsing.
    layout.add(std::make_unique<juce::AudioParameterBool>(idOf(id), name, defaultValue));
}

void addChoice(Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& items,
               int defaultIndex)
{
    // defaultIndex is zero-based into items; Delay Division's 1 selects "1/8".
    layout.add(std::make_unique<juce::AudioParameterChoice>(idOf(id), name, items, defaultIndex));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TarnAudioProcessor::createParameterLayout()
{
    Layout layout;

    addBool(layout, ParameterIds::globalBypass, "Global Bypass", false);
    // Drive has no unit rule. It shows JUCE's plain number text, and typed text goes through
    // fromPlainNumberText.
    addFloat(layout, ParameterIds::drive, "Drive", {1.0f, 10.0f, 0.01f, 1.0f}, 1.0f, std::nullopt);
    addFloat(layout, ParameterIds::outputVolume, "Output Volume", {-36.0f, 12.0f, 0.01f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::gateThreshold, "Gate Threshold", {-80.0f, -20.0f, 0.1f, 1.0f}, -55.0f,
             Rule::decibels);
    addFloat(layout, ParameterIds::boostDb, "Boost", {0.0f, 24.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::gateAttackMs, "Gate Attack", {0.1f, 60.0f, 0.1f, 0.5f}, 4.0f, Rule::milliseconds1);
    addFloat(layout, ParameterIds::gateReleaseMs, "Gate Release", {5.0f, 350.0f, 0.1f, 0.45f}, 90.0f,
             Rule::milliseconds1);
    addFloat(layout, ParameterIds::gateHysteresisDb, "Gate Hysteresis", {0.0f, 18.0f, 0.1f, 1.0f}, 6.0f,
             Rule::decibels);
    // The default -80 dB equals the range start, so Gate Range starts at its lowest setting.
    addFloat(layout, ParameterIds::gateRangeDb, "Gate Range", {-80.0f, -6.0f, 0.1f, 1.0f}, -80.0f, Rule::decibels);
    // Skew 0.4 over 40 to 800 ms: mid-travel gives 40 + 760 × 0.5^2.5 ≈ 174.35, which snaps to 174
    // ms on the 1 ms grid.
    addFloat(layout, ParameterIds::delayTimeMs, "Delay Time", {40.0f, 800.0f, 1.0f, 0.4f}, 280.0f,
             Rule::millisecondsWhole);
    // The stored value is a fraction shown as a percentage: the default 0.15 reads "15 %", and the
    // top 0.65 reads "65 %".
    addFloat(layout, ParameterIds::delayMix, "Delay Mix", {0.0f, 0.65f, 0.001f, 1.0f}, 0.15f, Rule::percentGeneral);
    addBool(layout, ParameterIds::delaySync, "Delay Sync", false);
    addChoice(layout, ParameterIds::delayDivision, "Delay Division", {"1/4", "1/8", "1/8D", "1/8T", "1/16"}, 1);
    addFloat(layout, ParameterIds::reverbMix, "Reverb Mix", {0.0f, 0.75f, 0.001f, 1.0f}, 0.12f, Rule::percentGeneral);
    addFloat(layout, ParameterIds::reverbRoomSize, "Reverb Room", {0.0f, 1.0f, 0.001f, 1.0f}, 0.55f, std::nullopt);
    addFloat(layout, ParameterIds::reverbDamping, "Reverb Damping", {0.0f, 1.0f, 0.001f, 1.0f}, 0.4f, std::nullopt);
    addFloat(layout, ParameterIds::reverbWidth, "Reverb Width", {0.0f, 1.0f, 0.001f, 1.0f}, 1.0f, std::nullopt);
    addFloat(layout, ParameterIds::reverbPreDelayMs, "Reverb Pre-Delay", {0.0f, 100.0f, 0.1f, 1.0f}, 0.0f,
             Rule::milliseconds1);
    addFloat(layout, ParameterIds::inputTrimDb, "Input Trim", {-24.0f, 24.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::limiterThreshDb, "Limiter Threshold", {-12.0f, 0.0f, 0.1f, 1.0f}, -0.3f,
             Rule::decibels);
    addBool(layout, ParameterIds::limiterEnabled, "Limiter", true);
    // Index 1 makes "Crunch" the default amp.
    addChoice(layout, ParameterIds::ampType, "Amp Type", {"Clean", "Crunch", "Lead"}, 1);
    addBool(layout, ParameterIds::metalMode, "Metal Mode", false);
    addFloat(layout, ParameterIds::tightLowCutHz, "Tight Low Cut", {40.0f, 240.0f, 1.0f, 0.5f}, 120.0f,
             Rule::hertzWhole);
    // The 1-semitone interval keeps the value whole. The semitones rule writes "+" before any
    // non-negative value, so the default reads "+0 st".
    addFloat(layout, ParameterIds::pitchShiftSemi, "Pitch Shift", {-12.0f, 12.0f, 1.0f, 1.0f}, 0.0f, Rule::semitones);
    addBool(layout, ParameterIds::wahEnable, "Wah Enable", false);
    addBool(layout, ParameterIds::wahAuto, "Wah Auto", true);
    addFloat(layout, ParameterIds::wahCenterHz, "Wah Center", {250.0f, 2200.0f, 1.0f, 0.45f}, 900.0f, Rule::hertzWhole);
    addFloat(layout, ParameterIds::wahDepth, "Wah Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 0.6f, std::nullopt);
    addBool(layout, ParameterIds::killEnable, "Kill Switch", false);
    addChoice(layout, ParameterIds::killRate, "Kill Rate", {"1/4", "1/8", "1/16", "1/32"}, 2);
    addFloat(layout, ParameterIds::killDepth, "Kill Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 1.0f, std::nullopt);
    addFloat(layout, ParameterIds::ampBassDb, "Amp Bass", {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::ampMidDb, "Amp Mid", {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::ampTrebleDb, "Amp Treble", {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::ampPresenceDb, "Amp Presence", {-12.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::irLowCutHz, "IR Low Cut", {20.0f, 1200.0f, 1.0f, 0.35f}, 80.0f, Rule::hertzWhole);
    addFloat(layout, ParameterIds::irHighCutHz, "IR High Cut", {1200.0f, 20000.0f, 1.0f, 0.35f}, 9000.0f,
             Rule::hertzWhole);
    addFloat(layout, ParameterIds::irLevelDb, "IR Level", {-24.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addBool(layout, ParameterIds::irPhaseInvert, "IR Phase Invert", false);
    addFloat(layout, ParameterIds::cabBlend, "Cab Blend", {0.0f, 1.0f, 0.001f, 1.0f}, 0.0f, Rule::percentGeneral);
    addFloat(layout, ParameterIds::cabLevelA, "Cab A Level", {-24.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::cabLevelB, "Cab B Level", {-24.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addBool(layout, ParameterIds::cabFlipA, "Cab Flip A", false);
    addBool(layout, ParameterIds::cabFlipB, "Cab Flip B", false);
    // Cab Pan has no rule and shows plain numbers from -1 to 1.
    addFloat(layout, ParameterIds::cabPan, "Cab Pan", {-1.0f, 1.0f, 0.001f, 1.0f}, 0.0f, std::nullopt);
    // The two-decimal millisecond rule matches the 0.01 ms interval, so each grid step from -2 to
    // 2 ms shows as a distinct text.
    addFloat(layout, ParameterIds::cabAlignDelayMs, "Cab Align Delay", {-2.0f, 2.0f, 0.01f, 1.0f}, 0.0f,
             Rule::milliseconds2);
    addChoice(layout, ParameterIds::oversamplingMode, "Oversampling", {"Off", "2x", "4x"}, 0);
    // percentWhole rounds to a whole percent, so the default 0.35 reads "35 %".
    addFloat(layout, ParameterIds::delayFeedback, "Delay Feedback", {0.0f, 0.95f, 0.001f, 1.0f}, 0.35f,
             Rule::percentWhole);
    addFloat(layout, ParameterIds::delayModRate, "Delay Mod Rate", {0.01f, 8.0f, 0.01f, 0.4f}, 0.5f, Rule::hertz2);
    addFloat(layout, ParameterIds::delayModDepth, "Delay Mod Depth", {0.0f, 20.0f, 0.1f, 1.0f}, 0.0f,
             Rule::milliseconds1);
    addBool(layout, ParameterIds::namBypass, "NAM Bypass", false);
    addBool(layout, ParameterIds::namAutoMatch, "NAM Auto Match", true);
    addBool(layout, ParameterIds::namFullRig, "NAM Full Rig", true);
    addFloat(layout, ParameterIds::namBlend, "NAM Blend", {0.0f, 1.0f, 0.001f, 1.0f}, 1.0f, Rule::percentWhole);
    addBool(layout, ParameterIds::distEnable, "Distortion", false);
    addFloat(layout, ParameterIds::distGainDb, "Dist Gain", {0.0f, 42.0f, 0.1f, 1.0f}, 18.0f, Rule::decibels);
    addFloat(layout, ParameterIds::distDrive, "Dist Drive", {0.0f, 1.0f, 0.001f, 1.0f}, 0.82f, std::nullopt);
    addFloat(layout, ParameterIds::distTone, "Dist Tone", {0.0f, 1.0f, 0.001f, 1.0f}, 0.55f, std::nullopt);
    addFloat(layout, ParameterIds::distMix, "Dist Mix", {0.0f, 1.0f, 0.001f, 1.0f}, 1.0f, std::nullopt);
    addFloat(layout, ParameterIds::distOutputDb, "Dist Output", {-24.0f, 12.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addChoice(layout, ParameterIds::distMode, "Dist Mode", {"Tight", "Brutal", "Fuzz", "Insane"}, 1);
    addFloat(layout, ParameterIds::distTightHz, "Dist Low Cut", {60.0f, 320.0f, 1.0f, 0.45f}, 140.0f, Rule::hertzWhole);
    // Dist Hi Cut snaps to 10 Hz steps, unlike the other hertz ranges here, which use 1 Hz steps.
    addFloat(layout, ParameterIds::distHiCutHz, "Dist Hi Cut", {2500.0f, 12000.0f, 10.0f, 0.4f}, 6500.0f,
             Rule::hertzWhole);
    addFloat(layout, ParameterIds::distPresenceDb, "Dist Presence", {-12.0f, 12.0f, 0.1f, 1.0f}, 2.0f, Rule::decibels);
    addFloat(layout, ParameterIds::distGateDb, "Dist Gate", {-80.0f, -30.0f, 0.1f, 1.0f}, -58.0f, Rule::decibels);
    addBool(layout, ParameterIds::compEnable, "Compressor", false);
    addFloat(layout, ParameterIds::compThreshDb, "Comp Threshold", {-40.0f, 0.0f, 0.1f, 1.0f}, -18.0f, Rule::decibels);
    // Values read as "4.0:1"; typed text is read from its leading number.
    addFloat(layout, ParameterIds::compRatio, "Comp Ratio", {1.0f, 20.0f, 0.1f, 0.5f}, 4.0f, Rule::ratio);
    addFloat(layout, ParameterIds::compAttackMs, "Comp Attack", {0.1f, 100.0f, 0.1f, 0.4f}, 10.0f, Rule::milliseconds1);
    addFloat(layout, ParameterIds::compReleaseMs, "Comp Release", {10.0f, 500.0f, 1.0f, 0.45f}, 120.0f,
             Rule::millisecondsWhole);
    addFloat(layout, ParameterIds::compMakeupDb, "Comp Makeup", {0.0f, 24.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addFloat(layout, ParameterIds::compMix, "Comp Mix", {0.0f, 1.0f, 0.001f, 1.0f}, 1.0f, Rule::percentWhole);
    addBool(layout, ParameterIds::chorusEnable, "Chorus", false);
    addFloat(layout, ParameterIds::chorusRate, "Chorus Rate", {0.1f, 6.0f, 0.01f, 0.5f}, 1.2f, Rule::hertz2);
    addFloat(layout, ParameterIds::chorusDepth, "Chorus Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 0.5f, std::nullopt);
    addFloat(layout, ParameterIds::chorusMix, "Chorus Mix", {0.0f, 1.0f, 0.001f, 1.0f}, 0.5f, std::nullopt);
    addBool(layout, ParameterIds::phaserEnable, "Phaser", false);
    addFloat(layout, ParameterIds::phaserRate, "Phaser Rate", {0.05f, 5.0f, 0.01f, 0.5f}, 0.5f, Rule::hertz2);
    addFloat(layout, ParameterIds::phaserDepth, "Phaser Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 0.6f, std::nullopt);
    addFloat(layout, ParameterIds::phaserFeedback, "Phaser Feedback", {0.0f, 0.95f, 0.001f, 1.0f}, 0.3f, std::nullopt);
    addFloat(layout, ParameterIds::phaserMix, "Phaser Mix", {0.0f, 1.0f, 0.001f, 1.0f}, 0.5f, std::nullopt);
    addBool(layout, ParameterIds::flangerEnable, "Flanger", false);
    addFloat(layout, ParameterIds::flangerRate, "Flanger Rate", {0.05f, 5.0f, 0.01f, 0.5f}, 0.3f, Rule::hertz2);
    addFloat(layout, ParameterIds::flangerDepth, "Flanger Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 0.5f, std::nullopt);
    // The only symmetric float range here besides Cab Pan and Cab Align Delay. Negative feedback
    // is allowed, with linear travel.
    addFloat(layout, ParameterIds::flangerFeedback, "Flanger Feedback", {-0.95f, 0.95f, 0.001f, 1.0f}, 0.3f,
             std::nullopt);
    addFloat(layout, ParameterIds::flangerMix, "Flanger Mix", {0.0f, 1.0f, 0.001f, 1.0f}, 0.5f, std::nullopt);
    addBool(layout, ParameterIds::tremoloEnable, "Tremolo", false);
    addFloat(layout, ParameterIds::tremoloRate, "Tremolo Rate", {0.5f, 12.0f, 0.01f, 0.5f}, 4.0f, Rule::hertz1);
    addFloat(layout, ParameterIds::tremoloDepth, "Tremolo Depth", {0.0f, 1.0f, 0.001f, 1.0f}, 0.6f, std::nullopt);
    addBool(layout, ParameterIds::tremoloSync, "Tremolo Sync", false);
    addChoice(layout, ParameterIds::tremoloShape, "Tremolo Shape", {"Sine", "Square", "Triangle"}, 0);
    addChoice(layout, ParameterIds::tremoloDivision, "Tremolo Division", {"1/4", "1/8", "1/8D", "1/8T", "1/16"}, 1);
    addBool(layout, ParameterIds::peqEnable, "Parametric EQ", false);

    // Default centre frequencies for bands 1 to 3, indexed by band - 1.
    const float bandFrequencies[] = {200.0f, 1000.0f, 4000.0f};

    // Each pass adds Freq, Gain and Q for one band, in that order, giving ids such as
    // "peqBand2GainDb". That matches both the ParameterIds constants and the order of `all`.
    for (int band = 1; band <= 3; ++band)
    {
        const auto number = juce::String(band);
        // Skew 0.25 over 20 Hz to 20 kHz: mid-travel gives 20 + 19980 × 0.5^4 = 1268.75, which
        // snaps to 1269 Hz and is shown as "1.3 kHz".
        addFloat(layout, "peqBand" + number + "Freq", "PEQ " + number + " Freq", {20.0f, 20000.0f, 1.0f, 0.25f},
                 bandFrequencies[band - 1], Rule::hertzOrKilohertz);
        addFloat(layout, "peqBand" + number + "GainDb", "PEQ " + number + " Gain", {-15.0f, 15.0f, 0.1f, 1.0f}, 0.0f,
                 Rule::decibels);
        // Q has no rule, so it shows JUCE's plain number text.
        addFloat(layout, "peqBand" + number + "Q", "PEQ " + number + " Q", {0.1f, 10.0f, 0.01f, 0.5f}, 1.0f,
                 std::nullopt);
    }

    addBool(layout, ParameterIds::metroEnable, "Metronome", false);
    addBool(layout, ParameterIds::metroSync, "Metronome Sync", false);
    addFloat(layout, ParameterIds::metroBpm, "Metronome BPM", {30.0f, 300.0f, 0.1f, 1.0f}, 120.0f, Rule::tempo);
    addFloat(layout, ParameterIds::metroLevel, "Metronome Level", {-30.0f, 0.0f, 0.1f, 1.0f}, -12.0f, Rule::decibels);
    // Index 0 makes "4/4" the default time signature.
    addChoice(layout, ParameterIds::metroTimeSig, "Metronome Time Sig", {"4/4", "3/4", "6/8", "5/4", "7/8"}, 0);
    addFloat(layout, ParameterIds::looperLevel, "Looper Level", {-30.0f, 6.0f, 0.1f, 1.0f}, 0.0f, Rule::decibels);
    addBool(layout, ParameterIds::widenerEnable, "Stereo Widener", false);
    // Width runs from 0 to 2 with a default of 1, in the middle of the range. It has no unit text.
    addFloat(layout, ParameterIds::widenerWidth, "Width", {0.0f, 2.0f, 0.01f, 1.0f}, 1.0f, std::nullopt);

    return layout;
}
