/*
 * Declares every parameter id twice: once as a named C-string constant for code that reaches a
 * single parameter, and once in the string_view array `all` for code that walks the whole set. The
 * two lists are separate literals and neither is built from the other. A new or renamed id
 * therefore has to be written identically, and in the same position, in both.
 * createParameterLayout adds the parameters in this same sequence.
 */
#pragma once

#include <array>
#include <string_view>

/// The id strings of the processor's 111 parameters. `ParameterIds::all` is the host's parameter
/// order; ids are part of every saved state, preset file and MIDI mapping, so they never change.
namespace ParameterIds
{
// Each constant's text equals its own name. Ids ending in Db, Ms or Hz hold values in decibels,
// milliseconds or hertz; createParameterLayout gives every such float the matching text rule.
inline constexpr const char* globalBypass = "globalBypass";
inline constexpr const char* drive = "drive";
inline constexpr const char* outputVolume = "outputVolume";
// gateThreshold stands before boostDb, away from the other gate ids, because these constants
// follow the order of `all` rather than grouping by effect.
inline constexpr const char* gateThreshold = "gateThreshold";
inline constexpr const char* boostDb = "boostDb";
inline constexpr const char* gateAttackMs = "gateAttackMs";
inline constexpr const char* gateReleaseMs = "gateReleaseMs";
inline constexpr const char* gateHysteresisDb = "gateHysteresisDb";
inline constexpr const char* gateRangeDb = "gateRangeDb";
inline constexpr const char* delayTimeMs = "delayTimeMs";
inline constexpr const char* delayMix = "delayMix";
inline constexpr const char* delaySync = "delaySync";
// delayDivision is a choice parameter, so its value is an index into the layout's list "1/4",
// "1/8", "1/8D", "1/8T", "1/16".
inline constexpr const char* delayDivision = "delayDivision";
inline constexpr const char* reverbMix = "reverbMix";
inline constexpr const char* reverbRoomSize = "reverbRoomSize";
inline constexpr const char* reverbDamping = "reverbDamping";
inline constexpr const char* reverbWidth = "reverbWidth";
inline constexpr const char* reverbPreDelayMs = "reverbPreDelayMs";
inline constexpr const char* inputTrimDb = "inputTrimDb";
inline constexpr const char* limiterThreshDb = "limiterThreshDb";
inline constexpr const char* limiterEnabled = "limiterEnabled";
// ampType stores an index into "Clean", "Crunch", "Lead", not a name, so reordering that item list
// changes what saved indices mean.
inline constexpr const char* ampType = "ampType";
inline constexpr const char* metalMode = "metalMode";
inline constexpr const char* tightLowCutHz = "tightLowCutHz";
inline constexpr const char* pitchShiftSemi = "pitchShiftSemi";
inline constexpr const char* wahEnable = "wahEnable";
inline constexpr const char* wahAuto = "wahAuto";
inline constexpr const char* wahCenterHz = "wahCenterHz";
inline constexpr const char* wahDepth = "wahDepth";
inline constexpr const char* killEnable = "killEnable";
// killRate is a choice index into note lengths from "1/4" to "1/32", unlike killDepth, which is a
// float from 0 to 1.
inline constexpr const char* killRate = "killRate";
inline constexpr const char* killDepth = "killDepth";
inline constexpr const char* ampBassDb = "ampBassDb";
inline constexpr const char* ampMidDb = "ampMidDb";
inline constexpr const char* ampTrebleDb = "ampTrebleDb";
inline constexpr const char* ampPresenceDb = "ampPresenceDb";
inline constexpr const char* irLowCutHz = "irLowCutHz";
inline constexpr const char* irHighCutHz = "irHighCutHz";
inline constexpr const char* irLevelDb = "irLevelDb";
inline constexpr const char* irPhaseInvert = "irPhaseInvert";
inline constexpr const char* cabBlend = "cabBlend";
inline constexpr const char* cabLevelA = "cabLevelA";
inline constexpr const char* cabLevelB = "cabLevelB";
inline constexpr const char* cabFlipA = "cabFlipA";
inline constexpr const char* cabFlipB = "cabFlipB";
inline constexpr const char* cabPan = "cabPan";
inline constexpr const char* cabAlignDelayMs = "cabAlignDelayMs";
// oversamplingMode is a choice index: 0 "Off", 1 "2x", 2 "4x".
inline constexpr const char* oversamplingMode = "oversamplingMode";
// The delay's feedback and modulation ids sit here, after oversamplingMode and far from
// delayTimeMs, to keep the same position they have in `all`.
inline constexpr const char* delayFeedback = "delayFeedback";
inline constexpr const char* delayModRate = "delayModRate";
inline constexpr const char* delayModDepth = "delayModDepth";
// The NAM ids are three switches and one float; namBlend runs from 0 to 1 and is shown as a whole
// percent.
inline constexpr const char* namBypass = "namBypass";
inline constexpr const char* namAutoMatch = "namAutoMatch";
inline constexpr const char* namFullRig = "namFullRig";
inline constexpr const char* namBlend = "namBlend";
// The distortion block starts with its switch. distMode is a choice index into "Tight", "Brutal",
// "Fuzz", "Insane".
inline constexpr const char* distEnable = "distEnable";
inline constexpr const char* distGainDb = "distGainDb";
inline constexpr const char* distDrive = "distDrive";
inline constexpr const char* distTone = "distTone";
inline constexpr const char* distMix = "distMix";
inline constexpr const char* distOutputDb = "distOutputDb";
inline constexpr const char* distMode = "distMode";
inline constexpr const char* distTightHz = "distTightHz";
inline constexpr const char* distHiCutHz = "distHiCutHz";
inline constexpr const char* distPresenceDb = "distPresenceDb";
inline constexpr const char* distGateDb = "distGateDb";
// Compressor ids; compRatio is displayed with a ":1" suffix, and its typed text is read as a plain
// number.
inline constexpr const char* compEnable = "compEnable";
inline constexpr const char* compThreshDb = "compThreshDb";
inline constexpr const char* compRatio = "compRatio";
inline constexpr const char* compAttackMs = "compAttackMs";
inline constexpr const char* compReleaseMs = "compReleaseMs";
inline constexpr const char* compMakeupDb = "compMakeupDb";
inline constexpr const char* compMix = "compMix";
// The chorus, phaser, flanger and tremolo ids each begin with an Enable switch followed by that
// effect's settings.
inline constexpr const char* chorusEnable = "chorusEnable";
inline constexpr const char* chorusRate = "chorusRate";
inline constexpr const char* chorusDepth = "chorusDepth";
inline constexpr const char* chorusMix = "chorusMix";
inline constexpr const char* phaserEnable = "phaserEnable";
inline constexpr const char* phaserRate = "phaserRate";
inline constexpr const char* phaserDepth = "phaserDepth";
inline constexpr const char* phaserFeedback = "phaserFeedback";
inline constexpr const char* phaserMix = "phaserMix";
inline constexpr const char* flangerEnable = "flangerEnable";
inline constexpr const char* flangerRate = "flangerRate";
inline constexpr const char* flangerDepth = "flangerDepth";
inline constexpr const char* flangerFeedback = "flangerFeedback";
inline constexpr const char* flangerMix = "flangerMix";
inline constexpr const char* tremoloEnable = "tremoloEnable";
inline constexpr const char* tremoloRate = "tremoloRate";
inline constexpr const char* tremoloDepth = "tremoloDepth";
inline constexpr const char* tremoloSync = "tremoloSync";
// tremoloShape and tremoloDivision are choice indices, into "Sine", "Square", "Triangle" and into
// the same division list as delayDivision.
inline constexpr const char* tremoloShape = "tremoloShape";
inline constexpr const char* tremoloDivision = "tremoloDivision";
inline constexpr const char* peqEnable = "peqEnable";
// createParameterLayout does not use these nine constants; it builds the same ids by joining
// "peqBand", the band number and "Freq", "GainDb" or "Q". Renaming a constant here without
// changing that loop leaves the two out of step.
inline constexpr const char* peqBand1Freq = "peqBand1Freq";
inline constexpr const char* peqBand1GainDb = "peqBand1GainDb";
inline constexpr const char* peqBand1Q = "peqBand1Q";
inline constexpr const char* peqBand2Freq = "peqBand2Freq";
inline constexpr const char* peqBand2GainDb = "peqBand2GainDb";
inline constexpr const char* peqBand2Q = "peqBand2Q";
inline constexpr const char* peqBand3Freq = "peqBand3Freq";
inline constexpr const char* peqBand3GainDb = "peqBand3GainDb";
inline constexpr const char* peqBand3Q = "peqBand3Q";
// metroTimeSig is a choice index into "4/4", "3/4", "6/8", "5/4", "7/8"; metroBpm is a float from
// 30 to 300.
inline constexpr const char* metroEnable = "metroEnable";
inline constexpr const char* metroSync = "metroSync";
inline constexpr const char* metroBpm = "metroBpm";
inline constexpr const char* metroLevel = "metroLevel";
inline constexpr const char* metroTimeSig = "metroTimeSig";
inline constexpr const char* looperLevel = "looperLevel";
inline constexpr const char* widenerEnable = "widenerEnable";
inline constexpr const char* widenerWidth = "widenerWidth";

// The declared size 111 is fixed by hand. Listing more names than that fails to compile, while
// listing fewer compiles and fills the trailing entries with default-constructed views. After any
// edit, the count of literals must equal both 111 and the number of named constants above.
inline constexpr std::array<std::string_view, 111> all{
    "globalBypass",    "drive",           "outputVolume",     "gateThreshold",  "boostDb",
    "gateAttackMs",    "gateReleaseMs",   "gateHysteresisDb", "gateRangeDb",    "delayTimeMs",
    "delayMix",        "delaySync",       "delayDivision",    "reverbMix",      "reverbRoomSize",
    "reverbDamping",   "reverbWidth",     "reverbPreDelayMs", "inputTrimDb",    "limiterThreshDb",
    "limiterEnabled",  "ampType",         "metalMode",        "tightLowCutHz",  "pitchShiftSemi",
    "wahEnable",       "wahAuto",         "wahCenterHz",      "wahDepth",       "killEnable",
    "killRate",        "killDepth",       "ampBassDb",        "ampMidDb",       "ampTrebleDb",
    "ampPresenceDb",   "irLowCutHz",      "irHighCutHz",      "irLevelDb",      "irPhaseInvert",
    "cabBlend",        "cabLevelA",       "cabLevelB",        "cabFlipA",       "cabFlipB",
    "cabPan",          "cabAlignDelayMs", "oversamplingMode", "delayFeedback",  "delayModRate",
    "delayModDepth",   "namBypass",       "namAutoMatch",     "namFullRig",     "namBlend",
    "distEnable",      "distGainDb",      "distDrive",        "distTone",       "distMix",
    "distOutputDb",    "distMode",        "distTightHz",      "distHiCutHz",    "distPresenceDb",
    "distGateDb",      "compEnable",      "compThreshDb",     "compRatio",      "compAttackMs",
    "compReleaseMs",   "compMakeupDb",    "compMix",          "chorusEnable",   "chorusRate",
    "chorusDepth",     "chorusMix",       "phaserEnable",     "phaserRate",     "phaserDepth",
    "phaserFeedback",  "phaserMix",       "flangerEnable",    "flangerRate",    "flangerDepth",
    "flangerFeedback", "flangerMix",      "tremoloEnable",    "tremoloRate",    "tremoloDepth",
    "tremoloSync",     "tremoloShape",    "tremoloDivision",  "peqEnable",      "peqBand1Freq",
    "peqBand1GainDb",  "peqBand1Q",       "peqBand2Freq",     "peqBand2GainDb", "peqBand2Q",
    "peqBand3Freq",    "peqBand3GainDb",  "peqBand3Q",        "metroEnable",    "metroSync",
    "metroBpm",        "metroLevel",      "metroTimeSig",     "looperLevel",    "widenerEnable",
    "widenerWidth"};
} // namespace ParameterIds
