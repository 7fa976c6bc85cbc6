#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// Draws solid the dash patterns the framework cannot draw: it builds a dashed outline one dash
/// at a time, so a pattern that is not finite, sums under 0.01 or would put more than maxDashes
/// dashes along the drawing's longest outline keeps it near for ever. Such a pattern becomes
/// "none" wherever the framework can find it: an attribute, a style list, a style sheet.
namespace SvgDashCheck
{
/// Most dashes one dash pattern may put along the longest outline of the drawing.
constexpr double maxDashes = 100000.0;

/// Whether the framework draws the pattern `value` along an outline of `longestOutline` drawing
/// units in at most maxDashes dashes (or draws it solid itself).
bool isDrawable(const juce::String& value, double longestOutline);

/// Replaces every pattern of the drawing that is not drawable along `longestOutline` by "none".
void solidifyFineDashes(juce::XmlElement& root, double longestOutline);
} // namespace SvgDashCheck
