#include "processor/state/StateXmlReader.h"

#include "processor/files/XmlTextScanner.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The parser's whitespace between markup (its own test, on bytes).
bool isParserSpace(char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

class Reader
{
public:
    Reader(const char* text, std::size_t length) noexcept : text(text), length(length) {}

    std::unique_ptr<juce::XmlElement> readDocument()
    {
        skipSpaceAndComments();
        auto root = readStartTag();
        if (root == nullptr || selfClosed)
            return root;

        std::vector<Open> open;
        open.push_back({std::move(root), {}});
        for (;;)
        {
            // As the parser: whitespace and comments are skipped, but a run of text after them is
            // read from where they began.
            const auto before = position;
            skipSpaceAndComments();
            if (atEnd())
                return nullptr;

            auto& children = open.back().children;
            if (peek() != '<')
            {
                position = before;
                if (!readText(children))
                    return nullptr;
            }
            else if (peek(1) == '/')
            {
                if (!skipPast(">"))
                    return nullptr;
                auto closed = std::move(open.back());
                open.pop_back();
                // Prepended back to front: appending walks the list of children each time.
                for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
                    closed.element->prependChildElement(child->release());
                if (open.empty())
                    return std::move(closed.element);
                open.back().children.push_back(std::move(closed.element));
            }
            else if (startsWith("<![CDATA["))
            {
                advance(9);
                const auto start = position;
                if (!skipPast("]]>"))
                    return nullptr;
                children.emplace_back(
                    juce::XmlElement::createTextElement(stringOf(text + start, position - 3 - start)));
            }
            else
            {
                auto element = readStartTag();
                if (element == nullptr)
                    return nullptr;
                if (selfClosed)
                    children.push_back(std::move(element));
                else
                    open.push_back({std::move(element), {}});
            }
        }
    }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    bool atEnd() const noexcept { return position >= length; }
    char peek(std::size_t ahead = 0) const noexcept
    {
        return position + ahead < length ? text[position + ahead] : '\0';
    }
    void advance(std::size_t n = 1) noexcept { position += n; }
    bool startsWith(const char* literal) const noexcept
    {
        // Compared by hand: called once per reference, where a library call costs more than the
        // few characters compared.
        for (std::size_t i = 0; literal[i] != '\0'; ++i)
            if (position + i >= length || text[position + i] != literal[i])
                return false;
        return true;
    }
    bool skipPast(const char* terminator) noexcept
    {
        const auto n = std::strlen(terminator);
        for (; position + n <= length; ++position)
            if (text[position] == terminator[0] && std::memcmp(text + position, terminator, n) == 0)
            {
                position += n;
                return true;
            }
        position = length;
        return false;
    }

    static juce::String stringOf(const char* begin, std::size_t bytes)
    {
        return juce::String(juce::CharPointer_UTF8(begin), juce::CharPointer_UTF8(begin + bytes));
    }

    void skipSpaceAndComments() noexcept
    {
        for (;;)
        {
            while (!atEnd() && isParserSpace(peek()))
                advance();
            if (startsWith("<!--"))
            {
                advance(4);
                skipPast("-->");
            }
            else if (startsWith("<?"))
            {
                advance(2);
                skipPast("?>");
            }
            else
                return;
        }
    }

    bool readName() noexcept
    {
        const auto start = position;
        while (!atEnd() && XmlTextScanner::isNameChar(peek()))
            advance();
        return position > start;
    }

    // At '&': appends the character the reference stands for as the parser does (a numeric one
    // cut to 32 bits, the null character as nothing); false for any other reference.
    bool readReference(std::string& out, bool& whitespace)
    {
        advance();
        static const std::pair<const char*, char> named[]{
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& [name, character] : named)
            if (startsWith(name))
            {
                advance(std::strlen(name));
                out += character;
                whitespace = false;
                return true;
            }

        if (peek() != '#')
            return false;
        advance();
        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            advance();
        std::int64_t code = 0;
        int digits = 0;
        for (; peek() != ';'; advance())
        {
            const auto c = peek();
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0 || ++digits > (hex ? 8 : 12))
                return false;
            code = hex ? (code << 4) | digit : code * 10 + digit;
        }
        if (digits == 0)
            return false;
        advance(); // ';'

        const auto character = (std::uint32_t) code;
        whitespace = true;
        if (character != 0)
        {
            char bytes[8];
            juce::CharPointer_UTF8 end(bytes);
            end.write((juce::juce_wchar) character);
            out.append(bytes, (std::size_t)(end.getAddress() - bytes));
            end.writeNull();
            // As the parser tests a decoded reference for whitespace (with the platform's own
            // test, which differs beyond ASCII).
            whitespace = juce::CharPointer_UTF8(bytes).isWhitespace();
        }
        return true;
    }

    // At a run of text between markup: one text element unless all of it is whitespace.
    bool readText(std::vector<std::unique_ptr<juce::XmlElement>>& children)
    {
        content.clear();
        bool used = false;
        for (;;)
        {
            if (atEnd())
                return false;
            const auto c = peek();
            if (c == '<')
            {
                if (!startsWith("<!--"))
                    break;
                advance(4);
                if (!skipPast("-->"))
                    return false;
            }
            else if (c == '&')
            {
                bool whitespace = true;
                if (!readReference(content, whitespace))
                    return false;
                used = used || !whitespace;
            }
            else if (c == '\0')
                return false;
            else if (c == '\r')
            {
                advance();
                if (peek() != '\n')
                    content += '\n';
            }
            else
            {
                // One character, decoded as the parser decodes it, kept as its bytes.
                const auto start = position;
                auto lead = (std::uint32_t)(std::uint8_t) c;
                advance();
                std::uint32_t character = lead;
                if (lead >= 0x80)
                {
                    std::uint32_t mask = 0x7f, bit = 0x40;
                    int extra = 0;
                    for (; (lead & bit) != 0 && bit > 0x8; bit >>= 1, mask >>= 1)
                        ++extra;
                    character = lead & mask;
                    for (; extra > 0 && ((std::uint8_t) peek() & 0xc0) == 0x80 && !atEnd(); --extra, advance())
                        character = (character << 6) | ((std::uint8_t) peek() & 0x3f);
                }
                content.append(text + start, position - start);
                used = used || !juce::CharacterFunctions::isWhitespace((juce::juce_wchar) character);
            }
        }
        if (used)
            children.emplace_back(juce::XmlElement::createTextElement(stringOf(content.data(), content.size())));
        return true;
    }

    bool readQuotedValue(std::string& out)
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        advance();
        out.clear();
        for (;;)
        {
            if (atEnd())
                return false;
            const auto c = peek();
            if (c == quote)
            {
                advance();
                return true;
            }
            if (c == '&')
            {
                bool whitespace = true;
                if (!readReference(out, whitespace))
                    return false;
                continue;
            }
            if (c == '\0')
                return false;
            const auto start = position;
            while (!atEnd() && peek() != quote && peek() != '&' && peek() != '\0')
                advance();
            out.append(text + start, position - start);
        }
    }

    // At '<' of a start tag: its element with its attributes; selfClosed says whether it ended
    // with "/>".
    std::unique_ptr<juce::XmlElement> readStartTag()
    {
        if (peek() != '<')
            return nullptr;
        advance();
        const auto nameStart = position;
        if (!readName())
            return nullptr;
        auto element = std::make_unique<juce::XmlElement>(juce::CharPointer_UTF8(text + nameStart),
                                                          juce::CharPointer_UTF8(text + position));
        for (;;)
        {
            const bool spaced = XmlTextScanner::isSpace(peek());
            while (XmlTextScanner::isSpace(peek()))
                advance();
            if (startsWith("/>"))
            {
                advance(2);
                selfClosed = true;
                return element;
            }
            if (peek() == '>')
            {
                advance();
                selfClosed = false;
                return element;
            }

            const auto attributeStart = position;
            if (!spaced || !readName())
                return nullptr;
            const auto name = stringOf(text + attributeStart, position - attributeStart);
            while (XmlTextScanner::isSpace(peek()))
                advance();
            if (peek() != '=')
                return nullptr;
            advance();
            while (XmlTextScanner::isSpace(peek()))
                advance();
            if (!readQuotedValue(value) || element->hasAttribute(name))
                return nullptr;
            element->setAttribute(juce::Identifier(name), stringOf(value.data(), value.size()));
        }
    }

    const char* text;
    std::size_t length;
    std::size_t position = 0;
    bool selfClosed = false;
    // Reused for every value and text run: each grows once to the longest.
    std::string value, content;
};
} // namespace

std::unique_ptr<juce::XmlElement> StateXmlReader::read(const char* text, std::size_t length)
{
    if (text == nullptr)
        return nullptr;
    return Reader(text, length).readDocument();
}
