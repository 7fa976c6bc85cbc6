#pragma once

#include <cstddef>

/// A non-recursive check that a state's XML text has the plain shape the state writer produces,
/// so that it can be handed to the framework's parser, which recurses once per nesting level and
/// would overflow the stack on a deeply nested (or entity-smuggled) element.
///
/// Accepted: optional whitespace, "<?...?>" declarations and comments before one root element;
/// elements with quoted attributes; text, comments and CDATA inside elements; only the five
/// named entities and numeric character references. Refused: anything else (a DOCTYPE or entity
/// declaration, other entities, unterminated constructs, a NUL byte before the root closes),
/// and any element nested deeper than maxDepth (the root is depth 1). Text after the root's end
/// is not read, as the parser does not read it either.
class StateXmlCheck
{
public:
    /// text need not be NUL-terminated; length is its size in bytes.
    static bool isPlainDocument(const char* text, std::size_t length, int maxDepth) noexcept;
};
