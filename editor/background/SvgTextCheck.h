#pragma once

#include <cstddef>

/// The check of an SVG's text made before the framework's XML parser sees it, in one linear pass
/// (XmlTextScanner): that parser loops for ever on entity definitions and on a processing
/// instruction inside an element, and recurses once per nesting level.
namespace SvgTextCheck
{
/// True when the UTF-8 `text` (need not be NUL-terminated) is an XML declaration at most, then
/// comments and at most one document type without an internal subset, then one root element
/// with no entity other than the five predefined ones and character references, no processing
/// instruction, no "<!ENTITY" anywhere, ASCII names and nesting at most `maxNesting` deep.
bool isPlainText(const char* text, std::size_t length, int maxNesting) noexcept;
} // namespace SvgTextCheck
