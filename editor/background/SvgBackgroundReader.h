#pragma once

#include <cstddef>
#include <juce_gui_basics/juce_gui_basics.h>

/// Draws an SVG background from its bytes, refusing any drawing the framework's XML and SVG
/// parsers cannot take without looping for ever, recursing without end or computing out of its
/// integer geometry. Each check lives in a file of its own: SvgTextCheck (the text before the XML
/// parser), SvgReferenceCheck (<use> rings), SvgStyleResolver (class rules made attributes),
/// SvgGeometryCheck (numbers within the integer geometry), SvgDashCheck and SvgClipPathCheck
/// (patterns and clip paths the framework cannot draw, drawn without).
///
/// What a drawing costs in time and memory is not checked here: the editor draws through
/// SvgRenderProcess, whose helper program calls draw() under the operating system's limits.
/// Only the helper (and tests) call draw() directly.
namespace SvgBackgroundReader
{
/// Deepest element nesting accepted (the root is level 1): the parsers recurse per level, and a
/// DAW's message thread may have as little as 1 MiB of stack.
constexpr int maxNesting = 256;

/// data need not be NUL-terminated; size is its length in bytes (a UTF-8 or UTF-16 text with or
/// without a byte-order mark, as the framework reads it).
/// Returns the drawing at its own size (the bounds of what it draws), from its own shapes only
/// (<image> elements are left out, nothing else is read), or a null image when the text is
/// refused (not UTF-8 once decoded, a document type with an internal subset, any entity other
/// than the five predefined ones and character references, a processing instruction after the
/// XML declaration, a non-ASCII name, nesting deeper than maxNesting), when <use> elements name
/// each other in a ring or a chain longer than SvgReferenceCheck::maxChain, when a length is not
/// finite or reaches beyond SvgGeometryCheck::maxExtent once scaled by its transforms (or by the
/// final scale onto the picture), or when it does not parse as an SVG or draws wider or taller
/// than BackgroundImageReader::maxSide. A dash pattern too fine to draw is drawn solid, a clip
/// path's content unclipped, and class rules are read into each element's own attributes where
/// that draws the same.
juce::Image draw(const char* data, std::size_t size);

/// Removes every <image> element below `root` (draw() takes a background from its own shapes
/// only; any <use> of one is left pointing at nothing).
void dropImages(juce::XmlElement& root);
} // namespace SvgBackgroundReader
