/*
 * Walks XML text one position at a time and refuses any construct outside a narrow shape: quoted
 * attributes, comments, CDATA and a small set of references. readRootElement drives the scan with
 * a depth counter instead of recursion and hands off to readStartTag, readEndTag, skipPast and
 * readReference, while the start-tag readers count elements and attributes for the getters. Every
 * reader moves position forward and relies on peek returning '\0' past length, so a construct cut
 * short reads as a refusal rather than past the buffer.
 */
#include "processor/files/XmlTextScanner.h"

#include "processor/files/WellFormedUtf8.h"

#include <cstring>
#include <utility>

bool XmlTextScanner::startsWith(const char* literal) const noexcept
{
    // Compared by hand: called once per reference and markup, where a library call costs more
    // than the few characters compared.
    for (std::size_t i = 0; literal[i] != '\0'; ++i)
        if (position + i >= length || text[position + i] != literal[i])
            return false;
    return true;
}

void XmlTextScanner::skipSpace() noexcept
{
    while (!atEnd() && isSpace(peek()))
        advance();
}

bool XmlTextScanner::skipPast(const char* terminator) noexcept
{
    const auto n = std::strlen(terminator);
    // Each step checks the first byte before the full compare; once fewer than n bytes remain no
    // match is possible, so position jumps to the end.
    while (position + n <= length)
    {
        if (text[position] == terminator[0] && std::memcmp(text + position, terminator, n) == 0)
        {
            advance(n);
            return true;
        }
        advance();
    }
    position = length;
    return false;
}

bool XmlTextScanner::readName() noexcept
{
    const auto start = position;
    while (!atEnd() && isNameChar(peek()))
        advance();
    return position > start;
}

// Only references that resolve to one plain character: any other name would be looked up in a
// document type or, failing that, used as text that the parser reads again as markup when it
// starts with '<'. A numeric one must name a character XML allows: the parser writes any number
// into its text as if it were one, and a surrogate, NUL or a number beyond U+10FFFF becomes bytes
// that the framework's strings size by one rule and copy by another.
bool XmlTextScanner::readReference(const char* text, std::size_t length, std::size_t& position,
                                   std::uint32_t& character) noexcept
{
    // A local scanner moves over the reference, so the caller's position changes only on success:
    // for "&amp;" at position 10, in.position is 11 after the '&' and position becomes 15.
    XmlTextScanner in(text, length);
    in.position = position;
    in.advance(); // '&'
    static const std::pair<const char*, char> named[]{
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [name, stands] : named)
        if (in.startsWith(name))
        {
            position = in.position + std::strlen(name);
            character = (std::uint32_t) stands;
            return true;
        }

    if (in.peek() != '#')
        return false;
    in.advance();

    const bool hex = in.peek() == 'x' || in.peek() == 'X';
    if (hex)
        in.advance();

    // At most 8 hex or 12 decimal digits, as the parser reads them: never beyond 64 bits.
    std::uint64_t code = 0;
    int digits = 0;
    while (!in.atEnd() && in.peek() != ';')
    {
        const auto c = in.peek();
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // The digit cap keeps code within 64 bits, since eight hex digits reach at most 0xFFFFFFFF
        // and twelve decimal ones stay under 10^12. A ninth hex digit refuses the reference even
        // when leading zeros keep its value small.
        if (digit < 0 || ++digits > (hex ? 8 : 12))
            return false;
        code = hex ? (code << 4) | (std::uint64_t) digit : code * 10 + (std::uint64_t) digit;
        in.advance();
    }
    // "&#;" and "&#x;" fail on zero digits, a reference with no ';' before the end fails on atEnd,
    // and "&#x41;" passes as 65, 'A'.
    if (digits == 0 || in.atEnd() || code > 0x10FFFF || !WellFormedUtf8::isXmlCharacter((std::uint32_t) code))
        return false;
    position = in.position + 1; // past ';'
    character = (std::uint32_t) code;
    return true;
}

bool XmlTextScanner::readReference() noexcept
{
    std::uint32_t character = 0;
    return readReference(text, length, position, character);
}

bool XmlTextScanner::readQuotedValue() noexcept
{
    const auto quote = peek();
    if (quote != '"' && quote != '\'')
        return false;
    advance();

    while (!atEnd())
    {
        const auto c = peek();
        if (c == quote)
        {
            advance();
            return true;
        }
        // A NUL inside the value is refused, and each '&' must be a reference that readReference
        // takes.
        if (c == '\0')
            return false;
        if (c == '&')
        {
            if (!readReference())
                return false;
        }
        else
            advance();
    }
    return false;
}

XmlTextScanner::Tag XmlTextScanner::readStartTag() noexcept
{
    advance(); // '<'
    if (!readName())
        return Tag::invalid;
    ++elementsRead;

    for (std::size_t attributes = 0;; ++attributes)
    {
        // spaced is taken before skipSpace, so a name that follows the tag name or a previous
        // value with no space between is refused, as in <a b='1'c='2'>.
        const bool spaced = !atEnd() && isSpace(peek());
        skipSpace();

        // attributes counts the pairs read so far in this tag, so the maximum is updated on each
        // turn, including the turn that ends the tag.
        if (attributes > mostAttributesOfOneElement)
            mostAttributesOfOneElement = attributes;
        if (startsWith("/>"))
        {
            advance(2);
            return Tag::selfClosed;
        }
        if (peek() == '>')
        {
            advance();
            return Tag::open;
        }
        if (!spaced || !readName())
            return Tag::invalid;

        skipSpace();
        if (peek() != '=')
            return Tag::invalid;
        advance();
        skipSpace();
        if (!readQuotedValue())
            return Tag::invalid;
        ++attributesRead;
    }
}

bool XmlTextScanner::readEndTag() noexcept
{
    advance(2); // "</"
    if (!readName())
        return false;
    skipSpace();
    if (peek() != '>')
        return false;
    advance();
    return true;
}

bool XmlTextScanner::readDocumentType() noexcept
{
    if (!startsWith("<!DOCTYPE"))
        return false;
    // This steps over "<!DOCTYPE"; a space must follow, so "<!DOCTYPEx>" is refused.
    advance(9);
    if (!isSpace(peek()))
        return false;
    while (!atEnd())
    {
        const auto c = peek();
        advance();
        if (c == '>')
            return true;
        if (c == '[' || c == '<')
            return false;
    }
    return false;
}

bool XmlTextScanner::readRootElement(int maxDepth) noexcept
{
    // The first byte must open a start tag, so text, a comment or a document type here is refused.
    if (maxDepth < 1 || peek() != '<' || !isNameChar(peek(1)))
        return false;

    int depth = 0;
    for (;;)
    {
        if (atEnd())
            return false; // an element is still open

        const auto c = peek();

        if (c == '<')
        {
            if (startsWith("</"))
            {
                // An end tag with nothing open is refused. Reaching depth 0 closes the root, and
                // the scan stops there.
                if (depth == 0 || !readEndTag())
                    return false;
                if (--depth == 0)
                    return true;
            }
            else if (startsWith("<!--"))
            {
                advance(4);
                if (!skipPast("-->"))
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                advance(9);
                if (depth == 0 || !skipPast("]]>"))
                    return false;
            }
            else
            {
                // The depth is checked before the tag is read. With maxDepth 1 the root's tag
                // passes (0 + 1), but any child, even a self-closed one, is refused (1 + 1 > 1).
                if (depth + 1 > maxDepth)
                    return false;

                const auto tag = readStartTag();
                if (tag == Tag::invalid)
                    return false;
                // A self-closed root is the whole document.
                if (tag == Tag::selfClosed && depth == 0)
                    return true;
                if (tag == Tag::open)
                    ++depth;
            }
        }
        else if (c == '&')
        {
            if (!readReference())
                return false;
        }
        else if (c == '\0')
            return false;
        else
            advance();
    }
}
