/*
 * Turns editor sizes into pixel rectangles for the header, the scrolling viewport, the module
 * cards and the rows inside a card, with no components involved. Functions taking plain sizes
 * return fresh rectangles. The take* helpers cut pieces off a rectangle the caller passes by
 * reference, so consecutive calls lay rows out in call order. cardColumns feeds cardBounds.
 * cardContent yields the area that the row and knob-grid helpers then consume.
 */
#include "editor/EditorLayoutMath.h"

#include <algorithm>

namespace EditorLayoutMath
{
namespace
{
// Left inset of column 0 and also the gap between the two columns. Column 1 starts at 12 + 12 +
// columnWidth.
constexpr int cardMargin = 12;
// Shared by knobCell and takeKnobGrid, so the space the grid consumes matches where its cells are
// placed.
constexpr int knobRowHeight = 140;

// A negative amount takes nothing, and an amount wider than r takes all of it, leaving r empty
// rather than at a negative width.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& r, int amount) noexcept
{
    return r.removeFromLeft(std::clamp(amount, 0, r.getWidth()));
}

juce::Rectangle<int> takeRight(juce::Rectangle<int>& r, int amount) noexcept
{
    return r.removeFromRight(std::clamp(amount, 0, r.getWidth()));
}
} // namespace

juce::Point<int> windowSize(int index) noexcept
{
    // Index 1 has no case of its own and reaches the default, Medium.
    switch (index)
    {
    case 0:
        return {800, 580};
    case 2:
        return {1100, 760};
    case 3:
        return {1320, 900};
    default:
        return {960, 660};
    }
}

HeaderBounds headerBounds(int width) noexcept
{
    // Below 900 px the three page buttons shrink from 82 to 68 and audio settings from 125 to 108.
    const bool narrow = width < 900;
    // The strip spans x 182 to width - 18 at y 19..57. Width 960: amp 182..264, fx 270..352, tools
    // 358..440; from the right, sizeBox 844..942, sizeLabel 806..836, audioSettings 673..798. On a
    // strip too short, the clamped takes give the later controls less width or none.
    auto strip = juce::Rectangle<int>(182, 19, std::max(0, width - 200), 38);
    HeaderBounds b;
    b.amp = takeLeft(strip, narrow ? 68 : 82);
    takeLeft(strip, 6);
    b.fx = takeLeft(strip, narrow ? 68 : 82);
    takeLeft(strip, 6);
    b.tools = takeLeft(strip, narrow ? 68 : 82);
    b.sizeBox = takeRight(strip, 98);
    takeRight(strip, 8);
    b.sizeLabel = takeRight(strip, 30);
    takeRight(strip, 8);
    b.audioSettings = takeRight(strip, narrow ? 108 : 125);
    return b;
}

juce::Rectangle<int> jumpBoxBounds(int width) noexcept
{
    // Right edge sits 14 px inside the editor, below the 72-px header panel.
    return {width - 278, 78, 264, 28};
}

juce::Rectangle<int> viewportBounds(int width, int height) noexcept
{
    // 8 px in on left and right, from y 112 down to 8 px above the bottom.
    return {8, 112, std::max(0, width - 16), std::max(0, height - 120)};
}

CardColumns cardColumns(int viewportWidth, int scrollBarThickness) noexcept
{
    CardColumns c;
    // Viewport 944 with an 8-px scroll bar gives innerWidth 936 and columnWidth (936 - 40) / 2 =
    // 448.
    c.innerWidth = viewportWidth - scrollBarThickness;
    // Integer division truncating towards zero, as the card table was drawn with.
    c.columnWidth = (c.innerWidth - 40) / 2;
    return c;
}

juce::Rectangle<int> cardBounds(CardColumns columns, int column, int y, int height, int span) noexcept
{
    // The span runs from 12 to innerWidth - 16, the same right edge as column 1 (12 + 460 + 448 =
    // 920 for innerWidth 936) when innerWidth - 40 is even. Any span other than 2 is placed by
    // column.
    if (span == 2)
        return {cardMargin, y, std::max(0, columns.innerWidth - 28), height};
    return {cardMargin + column * (cardMargin + columns.columnWidth), y, std::max(0, columns.columnWidth), height};
}

juce::Rectangle<int> cardContent(juce::Rectangle<int> card) noexcept
{
    // Insets are 14 px left and right, 44 from the top and 14 from the bottom (44 + 14 = 58).
    return {card.getX() + 14, card.getY() + 44, std::max(0, card.getWidth() - 28), std::max(0, card.getHeight() - 58)};
}

int pageHeight(int page) noexcept
{
    // Every page other than 0 and 1 gets 1258.
    return page == 0 ? 738 : page == 1 ? 2248 : 1258;
}

juce::Rectangle<int> takeTop(juce::Rectangle<int>& r, int amount) noexcept
{
    return r.removeFromTop(std::clamp(amount, 0, r.getHeight()));
}

juce::Rectangle<int> takeBottom(juce::Rectangle<int>& r, int amount) noexcept
{
    return r.removeFromBottom(std::clamp(amount, 0, r.getHeight()));
}

KnobCell knobCell(juce::Rectangle<int> r, int columns, int index) noexcept
{
    // Width 400 and 3 columns give cellWidth 133. Index 4 is row 1, column 1, so x = r.x + 136,
    // width 127, top = r.y + 140. The text box is min(80, 127) = 80, and the 22 + 111 px cell
    // leaves 7 px before the next row.
    const int cellWidth = r.getWidth() / columns;
    const int row = index / columns;
    const int column = index % columns;
    const int x = r.getX() + column * cellWidth + 3;
    const int width = std::max(0, cellWidth - 6);
    const int top = r.getY() + knobRowHeight * row;
    return {{x, top, width, 22}, {x, top + 22, width, 111}, std::max(0, std::min(80, cellWidth - 6))};
}

void takeKnobGrid(juce::Rectangle<int>& r, int count, int columns) noexcept
{
    // Rounds up: 7 items in 3 columns take 3 rows, 420 px. Zero items take nothing.
    const int rows = (count + columns - 1) / columns;
    takeTop(r, rows * knobRowHeight);
}

LabelledRow takeSliderRow(juce::Rectangle<int>& r) noexcept
{
    // Consumes 40 px in all, the 36-px row plus the 4-px gap below it.
    auto row = takeTop(r, 36);
    LabelledRow result;
    result.label = takeLeft(row, 96);
    result.control = row;
    takeTop(r, 4);
    return result;
}

LabelledRow takeLabelledControl(juce::Rectangle<int>& r) noexcept
{
    // Also 40 px in all: a 32-px row plus an 8-px gap.
    auto row = takeTop(r, 32);
    LabelledRow result;
    result.label = takeLeft(row, 92);
    result.control = row;
    takeTop(r, 8);
    return result;
}

std::vector<juce::Rectangle<int>> takeButtonRow(juce::Rectangle<int>& r, int count)
{
    auto row = takeTop(r, 30);
    // The gaps come out first: width 300 with 3 items gives (300 - 12) / 3 = 96, placed at 0, 102
    // and 204. Truncation leaves any remainder unused at the right.
    const int itemWidth = (row.getWidth() - 6 * count + 6) / count;
    std::vector<juce::Rectangle<int>> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        items.push_back(takeLeft(row, itemWidth));
        takeLeft(row, 6);
    }
    // The whole call consumes 40 px: the 30-px row plus a 10-px gap.
    takeTop(r, 10);
    return items;
}
} // namespace EditorLayoutMath
