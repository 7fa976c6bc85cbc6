#include "processor/state/StateXmlReader.h"

#include "processor/files/WellFormedUtf8.h"
#include "processor/files/XmlTextScanner.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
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

    // At '&': appends the character the reference stands for (see XmlTextScanner::readReference);
    // whitespace says whether the parser takes it for whitespace.
    bool readReference(std::string& out, bool& whitespace)
    {
        std::uint32_t character = 0;
        if (!XmlTextScanner::readReference(text, length, position, character))
            return false;
        char bytes[8];
        juce::CharPointer_UTF8 end(bytes);
        end.write((juce::juce_wchar) character);
        out.append(bytes, (std::size_t)(end.getAddress() - bytes));
        // As the parser tests a decoded reference for whitespace (with the platform's own test,
        // which differs beyond ASCII: Windows counts U+00A0 as whitespace).
        whitespace = juce::CharacterFunctions::isWhitespace((juce::juce_wchar) character);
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
                // One character (the text is well-formed), kept as its bytes.
                std::uint32_t character = 0;
                const auto bytes = WellFormedUtf8::decode(text + position, length - position, character);
                if (bytes == 0)
                    return false;
                content.append(text + position, (std::size_t) bytes);
                advance((std::size_t) bytes);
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
        names.clear();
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
            const auto nameEnd = position;
            const auto name = stringOf(text + attributeStart, nameEnd - attributeStart);
            while (XmlTextScanner::isSpace(peek()))
                advance();
            if (peek() != '=')
                return nullptr;
            advance();
            while (XmlTextScanner::isSpace(peek()))
                advance();
            // Names are looked up by a hash of their bytes: compared one by one, names that share a
            // long prefix would make an element's attributes take time quadratic in their number.
            if (!readQuotedValue(value) ||
                !names.insert(std::string_view(text + attributeStart, nameEnd - attributeStart)).second)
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
    // The attribute names of the element being read, as bytes of the text.
    std::unordered_set<std::string_view> names;
};
} // namespace

std::unique_ptr<juce::XmlElement> StateXmlReader::read(const char* text, std::size_t length)
{
    if (text == nullptr)
        return nullptr;
    return Reader(text, length).readDocument();
}
