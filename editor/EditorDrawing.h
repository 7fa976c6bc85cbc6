#pragma once

#include <juce_graphics/juce_graphics.h>

/// Drawing helpers of the editor's own painting; message thread, inside paint calls.
namespace EditorDrawing
{
/// A rectangle with its top-left and bottom-right corners cut off at 45 degrees by `cut` px.
juce::Path makeChamferedPanelPath(juce::Rectangle<float> r, float cut);

/// The emblem (a 64 x 64 design) scaled into `area` and filled in `colour`.
void drawEmblem(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/// Where a meter's bar goes and its colour: the inner rectangle's bottom part for `level`
/// (clamped to 0..1), red once it reaches into the top quarter, yellow above 45 %, else green;
/// grey when the bar has no height or no width.
struct MeterBar
{
    juce::Rectangle<int> bar;
    juce::Colour colour;
};
MeterBar meterBar(juce::Rectangle<int> area, float level) noexcept;

/// A vertical level meter with `caption` at its foot; an area under 1 px in either direction
/// draws nothing.
void drawLevelMeter(juce::Graphics& g, juce::Rectangle<int> area, float level, const juce::String& caption);

/// One module card: chamfered gradient panel, hairlines, two screws, accent bar and title.
void drawModuleCard(juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title);
} // namespace EditorDrawing
