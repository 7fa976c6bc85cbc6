/*
 * Builds the paths and fills for the editor's painted parts: a chamfered panel outline, a polygon
 * emblem, level meters and module cards. `drawModuleCard` fills and strokes a panel from
 * `makeChamferedPanelPath`, then adds hairlines, screws, an accent bar and the title.
 * `drawLevelMeter` takes its bar's bounds and colour from `meterBar`. `meterBar` holds no state
 * and draws nothing, so a meter's geometry can be worked out without any Graphics context.
 */
#include "editor/EditorDrawing.h"

#include "editor/EditorPalette.h"

#include <algorithm>
#include <cmath>

namespace EditorDrawing
{
juce::Path makeChamferedPanelPath(juce::Rectangle<float> r, float cut)
{
    juce::Path p;
    // Starts `cut` px right of the top-left corner and runs clockwise, so that corner and the
    // bottom-right one are the two cut at 45 degrees.
    p.startNewSubPath(r.getX() + cut, r.getY());
    p.lineTo(r.getRight(), r.getY());
    p.lineTo(r.getRight(), r.getBottom() - cut);
    p.lineTo(r.getRight() - cut, r.getBottom());
    p.lineTo(r.getX(), r.getBottom());
    p.lineTo(r.getX(), r.getY() + cut);
    p.closeSubPath();
    return p;
}

void drawEmblem(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // Points are in the 64 x 64 design space. The outer outline and the inner shape become two
    // closed subpaths of one path, filled in a single call.
    static constexpr float outer[][2] = {{32, 1},  {49, 11}, {58, 31}, {49, 58}, {38, 50}, {36, 31},
                                         {48, 26}, {36, 24}, {32, 14}, {28, 24}, {16, 26}, {28, 31},
                                         {26, 50}, {15, 58}, {6, 31},  {15, 11}};
    static constexpr float inner[][2] = {{30, 34}, {34, 34}, {36, 56}, {32, 63}, {28, 56}};
    juce::Path emblem;
    const auto addShape = [&emblem](const auto& points)
    {
        emblem.startNewSubPath(points[0][0], points[0][1]);
        for (size_t i = 1; i < std::size(points); ++i)
            emblem.lineTo(points[i][0], points[i][1]);
        emblem.closeSubPath();
    };
    addShape(outer);
    addShape(inner);
    g.setColour(colour);
    // Width and height scale separately, so the design stretches to the area's shape. For example,
    // point (32, 1) in a 128 x 64 area at (10, 20) lands at (74, 21).
    g.fillPath(emblem, juce::AffineTransform::scale(area.getWidth() / 64.0f, area.getHeight() / 64.0f)
                           .translated(area.getX(), area.getY()));
}

MeterBar meterBar(juce::Rectangle<int> area, float level) noexcept
{
    // The bar sits inside a 4 px margin. An area 8 px or less across gives an inner side of zero
    // rather than a negative one.
    const juce::Rectangle<int> inner(area.getX() + 4, area.getY() + 4, std::max(0, area.getWidth() - 8),
                                     std::max(0, area.getHeight() - 8));
    const int ih = inner.getHeight();
    const float l = std::clamp(level, 0.0f, 1.0f);
    // std::lround rounds halves away from zero, which the thresholds below were set against.
    const int bh = static_cast<int>(std::lround(static_cast<double>(ih) * static_cast<double>(l)));
    const int top = inner.getBottom() - bh;
    // Grey stays when the inner rectangle has no width or the rounded bar height is zero.
    juce::Colour colour(0xff808080);
    if (inner.getWidth() > 0 && bh > 0)
    {
        // With an inner height of 100: level 0.8 gives a bar of 80 and top at y + 20, within y +
        // 25, so red. Level 0.5 gives top at y + 50, within y + 55, so yellow. Level 0.3 gives top
        // at y + 70, so green.
        if (top <= inner.getY() + static_cast<int>(0.25 * ih))
            colour = juce::Colour(0xffff0000);
        else if (top <= inner.getY() + static_cast<int>(0.55 * ih))
            colour = juce::Colour(0xffffff00);
        else
            colour = juce::Colour(0xff32cd32);
    }
    return {{inner.getX(), top, inner.getWidth(), std::max(bh, 0)}, colour};
}

void drawLevelMeter(juce::Graphics& g, juce::Rectangle<int> area, float level, const juce::String& caption)
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    g.setColour(juce::Colour(0xff696969));
    g.fillRoundedRectangle(area.toFloat(), 4.0f);
    const auto bar = meterBar(area, level);
    g.setColour(bar.colour);
    g.fillRoundedRectangle(bar.bar.toFloat(), 2.0f);
    g.setColour(juce::Colours::white);
    g.setFont(11.0f);
    // The caption takes a 16 px band ending 2 px above the area's bottom, drawn over the bar.
    g.drawText(caption, juce::Rectangle<int>(area.getX(), area.getBottom() - 18, area.getWidth(), 16),
               juce::Justification::centred, true);
}

void drawModuleCard(juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title)
{
    const float x = static_cast<float>(card.getX());
    const float y = static_cast<float>(card.getY());
    const float w = static_cast<float>(card.getWidth());
    const float h = static_cast<float>(card.getHeight());

    // Inset by half a pixel so the 1 px stroke, centred on the outline, stays inside the card.
    // Sizes are held at zero or more for tiny cards.
    const auto panel =
        makeChamferedPanelPath({x + 0.5f, y + 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f)}, 10.0f);
    g.setGradientFill(juce::ColourGradient(EditorPalette::panel.brighter(0.07f), x, y, EditorPalette::background, x + w,
                                           y + h, false));
    g.fillPath(panel);
    g.setColour(EditorPalette::outline);
    g.strokePath(panel, juce::PathStrokeType(1.0f));

    g.setColour(EditorPalette::gold.withAlpha(static_cast<juce::uint8>(11)));
    // Faint hairlines run every 7 px, from 46 px below the top (under the title) to 5 px above the
    // bottom. Each is truncated to a whole-pixel row and inset 8 px at each side; a card 16 px
    // wide or less gets none.
    for (float v = y + 46.0f; v < y + h - 5.0f; v += 7.0f)
        if (x + 8.0f < x + w - 8.0f)
            g.fillRect(juce::Rectangle<float>(x + 8.0f, std::trunc(v), w - 16.0f, 1.0f));

    const auto screw = [&g](float cx, float cy)
    {
        g.setColour(EditorPalette::outline);
        g.fillEllipse(cx - 3.0f, cy - 3.0f, 6.0f, 6.0f);
        g.setColour(EditorPalette::background);
        g.drawLine(cx - 2.0f, cy, cx + 2.0f, cy, 1.0f);
    };
    // Screws go at the top-right and bottom-left corners, 15 px in: the two corners the chamfer
    // leaves square.
    screw(x + w - 15.0f, y + 15.0f);
    screw(x + 15.0f, y + h - 15.0f);

    g.setColour(EditorPalette::red);
    g.fillRect(juce::Rectangle<float>(x + 15.0f, y + 16.0f, 3.0f, 15.0f));

    g.setColour(EditorPalette::text);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    // The title starts 27 px in, right of the accent bar, which ends 18 px in. It is clipped to
    // the card's width.
    g.drawText(title, juce::Rectangle<int>(card.getX() + 27, card.getY() + 8, std::max(card.getWidth() - 27, 0), 30),
               juce::Justification::centredLeft, true);
}
} // namespace EditorDrawing
