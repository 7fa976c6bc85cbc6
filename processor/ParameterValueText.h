#pragma once

#include <juce_core/juce_core.h>

/// How a float parameter with a unit shows its plain value as text and reads typed text back.
/// Parameters without a unit keep JUCE's default number text. Every function is stateless and
/// may run on any thread that asks for a text (host lists, automation lanes, the editor).
namespace ParameterValueText
{
enum class Rule
{
    decibels,          // "-55.0 dB"
    millisecondsWhole, // "280 ms"
    milliseconds1,     // "4.0 ms"
    milliseconds2,     // "0.00 ms"
    hertzWhole,        // "120 Hz"
    hertz1,            // "4.0 Hz"
    hertz2,            // "1.20 Hz"
    hertzOrKilohertz,  // "999 Hz", "1.0 kHz"
    percentGeneral,    // fraction 0.153 -> "15.3 %"
    percentWhole,      // fraction 0.153 -> "15 %"
    ratio,             // "4.0:1"
    semitones,         // "+0 st", "-5 st"
    tempo              // "120.0 BPM"
};

/// The whole text for a plain value (already clamped and snapped by the parameter).
juce::String toText(Rule rule, float value);

/// The plain value a typed text stands for, not clamped (the parameter clamps and snaps it).
/// A text that reads as NaN or infinity gives `valueIfNotFinite` (the parameter's default), so a
/// non-finite value never reaches the audio thread.
float fromText(Rule rule, const juce::String& text, float valueIfNotFinite);

/// JUCE's default reading of a typed number (for float parameters without a unit), with the
/// same non-finite guard.
float fromPlainNumberText(const juce::String& text, float valueIfNotFinite);
} // namespace ParameterValueText
