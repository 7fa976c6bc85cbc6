#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

/// The editor's layout arithmetic: sizes in, rectangles out, no components involved, so every
/// bound can be checked without a window. Every take from a rectangle is clamped to what is
/// left, and every width at 0, so sizes too small for the contents shrink rows to nothing
/// instead of overlapping.
namespace EditorLayoutMath
{
/// Width x height of window size `index` (0 Small, 1 Medium, 2 Large, 3 XLarge); any other
/// index gives Medium, 960 x 660.
juce::Point<int> windowSize(int index) noexcept;

/// The six header controls of an editor `width` wide (editor coordinates).
struct HeaderBounds
{
    juce::Rectangle<int> amp, fx, tools, audioSettings, sizeLabel, sizeBox;
};
HeaderBounds headerBounds(int width) noexcept;
juce::Rectangle<int> jumpBoxBounds(int width) noexcept;
juce::Rectangle<int> viewportBounds(int width, int height) noexcept;

/// Card columns for a viewport `viewportWidth` wide whose vertical scroll bar is
/// `scrollBarThickness` wide: the inner width and the width of one of the two columns.
struct CardColumns
{
    int innerWidth = 0;
    int columnWidth = 0;
};
CardColumns cardColumns(int viewportWidth, int scrollBarThickness) noexcept;
/// A card in `column` (0 or 1), or across both columns when `span` is 2 (module-surface
/// coordinates).
juce::Rectangle<int> cardBounds(CardColumns columns, int column, int y, int height, int span) noexcept;
/// The part of a card that holds its controls: 14 px inside, below the 30-px title band.
juce::Rectangle<int> cardContent(juce::Rectangle<int> card) noexcept;
/// Height of page 0, 1 or 2 ("Amp", "FX", "Tools"): its lowest card's bottom plus 14.
int pageHeight(int page) noexcept;

/// Removes min(amount, r.height) from the top of `r` and returns it.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& r, int amount) noexcept;
juce::Rectangle<int> takeBottom(juce::Rectangle<int>& r, int amount) noexcept;

/// Knob grid: item `index` of `count` items in `columns` columns laid from the top of `r`
/// (which the grid does not consume: see takeKnobGrid). Cells are 140 high: a 22-px caption over
/// a 111-px knob whose text box is `textBoxWidth` wide.
struct KnobCell
{
    juce::Rectangle<int> label, slider;
    int textBoxWidth = 0;
};
KnobCell knobCell(juce::Rectangle<int> r, int columns, int index) noexcept;
/// Consumes the grid's rows (140 px each) from `r`.
void takeKnobGrid(juce::Rectangle<int>& r, int count, int columns) noexcept;

/// A caption beside its control in one row taken from `r`.
struct LabelledRow
{
    juce::Rectangle<int> label, control;
};
/// Slider row: 36 high, a 96-px caption, then a 4-px gap.
LabelledRow takeSliderRow(juce::Rectangle<int>& r) noexcept;
/// Caption and control: 32 high, a 92-px caption, then an 8-px gap.
LabelledRow takeLabelledControl(juce::Rectangle<int>& r) noexcept;
/// A row of `count` equal items 30 high with 6-px gaps between them, then a 10-px gap.
std::vector<juce::Rectangle<int>> takeButtonRow(juce::Rectangle<int>& r, int count);
} // namespace EditorLayoutMath
