#pragma once

#include <cstddef>
#include <cstdint>

/// A forward-only reader of XML text from outside (saved states, SVG pictures), for the checks
/// made before the framework's parser sees it: that parser recurses once per nesting level and
/// expands entities without bound, so the text must first be shown to have a plain shape. The
/// scanner itself never recurses and never reads past `length`; the text need not be
/// NUL-terminated.
class XmlTextScanner
{
public:
    XmlTextScanner(const char* text, std::size_t length) noexcept : text(text), length(length) {}

    bool atEnd() const noexcept { return position >= length; }
    /// '\0' past the end.
    char peek(std::size_t ahead = 0) const noexcept
    {
        return position + ahead < length ? text[position + ahead] : '\0';
    }
    bool startsWith(const char* literal) const noexcept;
    void advance(std::size_t n = 1) noexcept { position += n; }

    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    /// ASCII only: the parser takes some letters beyond it for names and not others, and would
    /// read the rest of such a tag as text.
    static bool isNameChar(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    void skipSpace() noexcept;
    /// Moves past the next occurrence of terminator; false (at the end) when there is none.
    bool skipPast(const char* terminator) noexcept;

    /// At "<!DOCTYPE": reads a document type without an internal subset, up to its '>'. The
    /// parser ends a document type at its first '>' and only ever looks in it for entities, so
    /// a subset ('[') or any markup inside ('<') is refused.
    bool readDocumentType() noexcept;

    /// At the root element's '<': reads to the root's end elements with quoted attributes, text,
    /// comments, CDATA, the five named entities and numeric character references to characters
    /// XML allows (see readReference). False on
    /// anything else (other entities, processing instructions, unterminated constructs, a NUL
    /// byte, an element still open at the end) and on any element nested deeper than maxDepth
    /// (the root is depth 1). What follows the root's end is not read.
    bool readRootElement(int maxDepth) noexcept;

    /// At the '&' of text[position]: one of the five named references, or a numeric one ("&#65;",
    /// "&#x41;", at most 8 hex or 12 decimal digits as the framework's parser reads them) to a
    /// character XML allows (WellFormedUtf8::isXmlCharacter). On success position is past its ';'
    /// and character is the character it stands for; false (position unchanged) for anything else.
    static bool readReference(const char* text, std::size_t length, std::size_t& position,
                              std::uint32_t& character) noexcept;

    /// Start tags and attributes read so far (what the framework's parser would allocate for).
    std::size_t getElementsRead() const noexcept { return elementsRead; }
    std::size_t getAttributesRead() const noexcept { return attributesRead; }
    /// The most attributes one start tag read so far has.
    std::size_t getMostAttributesOfOneElement() const noexcept { return mostAttributesOfOneElement; }

private:
    enum class Tag
    {
        invalid,
        open,
        selfClosed
    };

    bool readName() noexcept;
    bool readReference() noexcept;
    bool readQuotedValue() noexcept;
    Tag readStartTag() noexcept;
    bool readEndTag() noexcept;

    const char* text;
    std::size_t length;
    std::size_t position = 0;
    std::size_t elementsRead = 0;
    std::size_t attributesRead = 0;
    std::size_t mostAttributesOfOneElement = 0;
};
