#include "processor/files/XmlTextScanner.h"

#include <cstring>
#include <initializer_list>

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
// starts with '<'.
bool XmlTextScanner::readReference() noexcept
{
    advance(); // '&'
    for (const auto* named : {"amp;", "lt;", "gt;", "quot;", "apos;"})
        if (startsWith(named))
        {
            advance(std::strlen(named));
            return true;
        }

    if (peek() != '#')
        return false;
    advance();

    const bool hex = peek() == 'x' || peek() == 'X';
    if (hex)
        advance();

    int digits = 0;
    while (!atEnd() && peek() != ';')
    {
        const auto c = peek();
        const bool digit = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit || ++digits > (hex ? 8 : 12))
            return false;
        advance();
    }
    if (digits == 0 || atEnd())
        return false;
    advance(); // ';'
    return true;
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
        const bool spaced = !atEnd() && isSpace(peek());
        skipSpace();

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
                if (depth + 1 > maxDepth)
                    return false;

                const auto tag = readStartTag();
                if (tag == Tag::invalid)
                    return false;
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
