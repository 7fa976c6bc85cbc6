#include "processor/state/StateXmlCheck.h"

#include <cstring>
#include <initializer_list>

namespace
{
class Scanner
{
public:
    Scanner(const char* text, std::size_t length) noexcept : text(text), length(length) {}

    bool atEnd() const noexcept { return position >= length; }
    char peek(std::size_t ahead = 0) const noexcept
    {
        return position + ahead < length ? text[position + ahead] : '\0';
    }
    bool startsWith(const char* literal) const noexcept
    {
        const auto n = std::strlen(literal);
        return position + n <= length && std::memcmp(text + position, literal, n) == 0;
    }
    void advance(std::size_t n = 1) noexcept { position += n; }

    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameChar(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    void skipSpace() noexcept
    {
        while (!atEnd() && isSpace(peek()))
            advance();
    }

    // Moves past the next occurrence of terminator; false when there is none.
    bool skipPast(const char* terminator) noexcept
    {
        while (!atEnd())
        {
            if (startsWith(terminator))
            {
                advance(std::strlen(terminator));
                return true;
            }
            advance();
        }
        return false;
    }

    bool readName() noexcept
    {
        const auto start = position;
        while (!atEnd() && isNameChar(peek()))
            advance();
        return position > start;
    }

    // At '&': accepts only references the parser resolves to plain characters. Any other name
    // is looked up in a document type or, failing that, used as text that the parser reads again
    // as markup when it starts with '<'.
    bool readReference() noexcept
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

    bool readQuotedValue() noexcept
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

    // At '<' of a start tag: reads the name and attributes up to "/>" or ">".
    enum class Tag
    {
        invalid,
        open,
        selfClosed
    };

    Tag readStartTag() noexcept
    {
        advance(); // '<'
        if (!readName())
            return Tag::invalid;

        for (;;)
        {
            const bool spaced = !atEnd() && isSpace(peek());
            skipSpace();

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
        }
    }

    bool readEndTag() noexcept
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

private:
    const char* text;
    std::size_t length;
    std::size_t position = 0;
};
} // namespace

bool StateXmlCheck::isPlainDocument(const char* text, std::size_t length, int maxDepth) noexcept
{
    if (text == nullptr || maxDepth < 1)
        return false;

    Scanner in(text, length);

    // Prolog: declarations and comments only; no document type (it can define entities).
    for (;;)
    {
        in.skipSpace();
        if (in.startsWith("<?"))
        {
            if (!in.skipPast("?>"))
                return false;
        }
        else if (in.startsWith("<!--"))
        {
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else
            break;
    }

    if (in.peek() != '<' || !Scanner::isNameChar(in.peek(1)))
        return false;

    int depth = 0;
    for (;;)
    {
        if (in.atEnd())
            return false; // an element is still open

        const auto c = in.peek();

        if (c == '<')
        {
            if (in.startsWith("</"))
            {
                if (depth == 0 || !in.readEndTag())
                    return false;
                if (--depth == 0)
                    return true;
            }
            else if (in.startsWith("<!--"))
            {
                in.advance(4);
                if (!in.skipPast("-->"))
                    return false;
            }
            else if (in.startsWith("<![CDATA["))
            {
                in.advance(9);
                if (depth == 0 || !in.skipPast("]]>"))
                    return false;
            }
            else
            {
                if (depth + 1 > maxDepth)
                    return false;

                const auto tag = in.readStartTag();
                if (tag == Scanner::Tag::invalid)
                    return false;
                if (tag == Scanner::Tag::selfClosed && depth == 0)
                    return true;
                if (tag == Scanner::Tag::open)
                    ++depth;
            }
        }
        else if (c == '&')
        {
            if (!in.readReference())
                return false;
        }
        else if (c == '\0')
            return false;
        else
            in.advance();
    }
}
