#pragma once

#include <cstddef>
#include <juce_gui_basics/juce_gui_basics.h>

/// Draws an SVG background from its bytes, refusing any drawing the framework's XML and SVG
/// parsers cannot take safely: those parsers loop for ever on entity definitions and on a
/// processing instruction inside an element, recurse once per nesting level, build a dashed
/// outline one dash at a time, and turn unchecked float coordinates into int bounds.
namespace SvgBackgroundReader
{
/// Deepest element nesting accepted (the root is level 1): the parsers recurse per level, and a
/// DAW's message thread may have as little as 1 MiB of stack.
constexpr int maxNesting = 256;

/// Largest coordinate, length or extent (after units and transforms) accepted, in drawing units:
/// far beyond any picture within the size cap, far within the int range the framework's bounds use.
constexpr double maxExtent = 1.0e6;

/// Most dashes one dash pattern may put along the longest outline of the drawing; a pattern
/// that would need more is drawn solid.
constexpr double maxDashes = 100000.0;

/// data need not be NUL-terminated; size is its length in bytes (a UTF-8 or UTF-16 text with or
/// without a byte-order mark, as the framework reads it).
/// Returns the drawing at its own size (the bounds of what it draws), from its own shapes only
/// (<image> elements are left out, nothing else is read), or a null image when the text is
/// refused (not UTF-8 once decoded, a document type with an internal subset, any entity other than
/// the five predefined ones and character references, a processing instruction after the XML
/// declaration, a non-ASCII name, nesting deeper than maxNesting, a length that is not finite or
/// reaches beyond maxExtent once scaled by its transforms, <use> elements naming each other in a
/// ring, so many elements that the parser's style and reference look-ups would take seconds),
/// does not parse as an SVG, or draws wider or taller than BackgroundImageReader::maxSide.
/// A dash pattern too fine to draw is drawn solid.
juce::Image draw(const char* data, std::size_t size);
} // namespace SvgBackgroundReader
