#include "processor/ParameterValueText.h"

#include <cmath>

namespace ParameterValueText
{
namespace
{
const char* unitOf(Rule rule)
{
    switch (rule)
    {
    case Rule::decibels:
        return " dB";
    case Rule::millisecondsWhole:
    case Rule::milliseconds1:
    case Rule::milliseconds2:
        return " ms";
    case Rule::hertzWhole:
    case Rule::hertz1:
    case Rule::hertz2:
        return " Hz";
    case Rule::hertzOrKilohertz:
        return " Hz";
    case Rule::percentGeneral:
    case Rule::percentWhole:
        return " %";
    case Rule::ratio:
        return ":1";
    case Rule::semitones:
        return " st";
    case Rule::tempo:
        return " BPM";
    }
    return "";
}

float finiteOr(float value, float valueIfNotFinite)
{
    return std::isfinite(value) ? value : valueIfNotFinite;
}

// The framework's conversion writes a minus sign for any negative value, also one that rounds to
// zero (and the parameters' grid rounding turns a default of 0 into -0 or a hair below it), so a
// text without any non-zero digit loses its sign.
juce::String number(float value, int decimals)
{
    auto text = juce::String(value, decimals);
    if (text.startsWithChar('-') && !text.containsAnyOf("123456789"))
        return text.substring(1);
    return text;
}

// Removes every trailing character that occurs in the unit, then reads the leading number.
float readNumberBeforeUnit(const juce::String& text, const char* unit)
{
    return text.trimCharactersAtEnd(unit).getFloatValue();
}
} // namespace

juce::String toText(Rule rule, float value)
{
    switch (rule)
    {
    case Rule::decibels:
        return number(value, 1) + " dB";
    case Rule::millisecondsWhole:
        return number(value, 0) + " ms";
    case Rule::milliseconds1:
        return number(value, 1) + " ms";
    case Rule::milliseconds2:
        return number(value, 2) + " ms";
    case Rule::hertzWhole:
        return number(value, 0) + " Hz";
    case Rule::hertz1:
        return number(value, 1) + " Hz";
    case Rule::hertz2:
        return number(value, 2) + " Hz";
    case Rule::hertzOrKilohertz:
        if (value >= 1000.0f)
            return number(value / 1000.0f, 1) + " kHz";
        return number(value, 0) + " Hz";
    case Rule::percentGeneral:
        return number(value * 100.0f, 0) + " %";
    case Rule::percentWhole:
        return juce::String(juce::roundToInt(value * 100.0f)) + " %";
    case Rule::ratio:
        return number(value, 1) + ":1";
    case Rule::semitones:
    {
        const auto digits = number(value, 0);
        return (digits.startsWithChar('-') ? "" : "+") + digits + " st";
    }
    case Rule::tempo:
        return number(value, 1) + " BPM";
    }
    return {};
}

float fromText(Rule rule, const juce::String& text, float valueIfNotFinite)
{
    float value = 0.0f;

    switch (rule)
    {
    case Rule::ratio:
        // The ":1" is simply not part of the number; a trailing 1 of the number itself must stay.
        value = text.getFloatValue();
        break;
    case Rule::hertzOrKilohertz:
        if (text.indexOf("kHz") >= 0)
            value = readNumberBeforeUnit(text, " kHz") * 1000.0f;
        else
            value = readNumberBeforeUnit(text, " Hz");
        break;
    case Rule::percentGeneral:
    case Rule::percentWhole:
        value = readNumberBeforeUnit(text, unitOf(rule)) / 100.0f;
        break;
    default:
        value = readNumberBeforeUnit(text, unitOf(rule));
        break;
    }

    return finiteOr(value, valueIfNotFinite);
}

float fromPlainNumberText(const juce::String& text, float valueIfNotFinite)
{
    return finiteOr(text.getFloatValue(), valueIfNotFinite);
}
} // namespace ParameterValueText
