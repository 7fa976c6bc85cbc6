#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>

/// The checks a state's XML passes before it is restored: the text's shape before the framework's
/// parser sees it, and the parsed elements before they become the parameter tree.
///
/// The framework's parser recurses once per nesting level and would overflow the stack on a
/// deeply nested (or entity-smuggled) element; its tree turns each distinct name into a pooled
/// identifier (one sorted insertion each) and writes an element's attributes back by looking each
/// one up along all of them, so that a state holding many more elements or attributes than the
/// state writer produces would make every later save take seconds.
class StateXmlCheck
{
public:
    /// The most one state may hold. The caller's values lie far above what the state writer
    /// produces, so that older, newer and hand-edited states still load.
    struct Limits
    {
        int maxDepth;                // element nesting, the root at depth 1
        int maxElements;             // elements in the whole text
        int maxAttributes;           // attributes in the whole text
        int maxAttributesPerElement; // attributes of one element
        int maxChildrenPerElement;   // child nodes (elements and text) of one element
        int maxBinaryBytes;          // bytes all binary values declare together (see hasPlainElements)
    };

    /// A non-recursive check of the text. Accepted: optional whitespace, "<?...?>" declarations
    /// and comments before one root element; elements with quoted attributes; text, comments
    /// and CDATA inside elements; only the five named entities and numeric character references
    /// to characters XML allows (XmlTextScanner::readReference).
    /// Refused: anything else (a DOCTYPE or entity declaration, other entities, unterminated
    /// constructs, a NUL byte before the root closes), any element nested deeper than
    /// limits.maxDepth, and more elements or attributes, or more attributes on one element, than
    /// limits allow. Text after the root's end is not read, as the parser does not read it
    /// either. text need not be NUL-terminated; length is its size in bytes.
    static bool isPlainDocument(const char* text, std::size_t length, const Limits& limits) noexcept;

    /// For a root parsed from a text that isPlainDocument accepted (so its nesting is bounded):
    /// false when the elements hold more elements or attributes in all, or one element more
    /// attributes or children, than limits allow, when an element gives one
    /// attribute twice (a name and the same name prefixed "base64:" count as the same: the tree
    /// reads both as that name), when two children of the root carry the same "id" (the
    /// parameter tree plays the first and would write both back), or when the attributes the tree
    /// reads as binary data (named "base64:..." with a '.' in the value; the number before the
    /// '.' is the size the tree allocates and a save writes back in base64) declare a negative
    /// size or more than limits.maxBinaryBytes together.
    static bool hasPlainElements(const juce::XmlElement& root, const Limits& limits);
};
