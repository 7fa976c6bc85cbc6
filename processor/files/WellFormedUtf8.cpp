#include "processor/files/WellFormedUtf8.h"

#include <cstring>
#include <string>

namespace
{
bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// How many bytes at text are ASCII other than NUL: states, paths and messages are mostly ASCII, so
// runs of it are stepped over eight bytes at a time.
std::size_t asciiRun(const char* text, std::size_t length) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        // A byte with its top bit set, or a zero byte (the usual "has a zero byte" test), ends it.
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        if (((word | ((word - ones) & ~word)) & highs) != 0)
            break;
    }
    while (i < length && text[i] != 0 && (unsigned char) text[i] < 0x80)
        ++i;
    return i;
}

// Calls visit(character) for each character of text; false at the first byte that begins no
// well-formed character, or when visit answers false.
template <typename Visit> bool forEachCharacter(const char* text, std::size_t length, Visit&& visit) noexcept
{
    std::size_t i = 0;
    while (i < length)
    {
        const auto run = asciiRun(text + i, length - i);
        for (std::size_t k = 0; k < run; ++k)
            if (!visit((std::uint32_t)(unsigned char) text[i + k]))
                return false;
        i += run;
        if (i == length)
            break;
        std::uint32_t character = 0;
        const auto bytes = WellFormedUtf8::decode(text + i, length - i, character);
        if (bytes == 0 || !visit(character))
            return false;
        i += (std::size_t) bytes;
    }
    return true;
}
} // namespace

int WellFormedUtf8::decode(const char* text, std::size_t available, std::uint32_t& character) noexcept
{
    if (text == nullptr || available == 0)
        return 0;
    const auto lead = (unsigned char) text[0];
    if (lead < 0x80)
    {
        character = lead;
        return 1;
    }

    // The ranges of Unicode's table of well-formed byte sequences: the second byte's range rules
    // out overlong forms (after E0, F0), surrogates (after ED) and code points beyond U+10FFFF
    // (after F4); C0, C1 and F5 to FF begin nothing.
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    else
        return 0;

    if (available < (std::size_t) length)
        return 0;
    const auto second = (unsigned char) text[1];
    if (second < low || second > high)
        return 0;
    std::uint32_t c = lead & (0x7Fu >> length);
    c = (c << 6) | (second & 0x3Fu);
    for (int k = 2; k < length; ++k)
    {
        const auto next = (unsigned char) text[k];
        if (!isContinuation(next))
            return 0;
        c = (c << 6) | (next & 0x3Fu);
    }
    character = c;
    return length;
}

bool WellFormedUtf8::isWellFormed(const char* text, std::size_t length) noexcept
{
    if (length == 0)
        return true;
    if (text == nullptr)
        return false;
    return forEachCharacter(text, length, [](std::uint32_t c) { return c != 0; });
}

bool WellFormedUtf8::isXmlText(const char* text, std::size_t length) noexcept
{
    if (length == 0)
        return true;
    if (text == nullptr)
        return false;
    return forEachCharacter(text, length, [](std::uint32_t c) { return isXmlCharacter(c); });
}

bool WellFormedUtf8::isXmlText(const juce::String& text) noexcept
{
    // Read as raw bytes: a framework string made elsewhere from ill-formed bytes must fail here,
    // not be decoded into something that passes.
    const auto* bytes = text.toRawUTF8();
    return isXmlText(bytes, std::strlen(bytes));
}

std::optional<juce::String> WellFormedUtf8::toString(const char* text, std::size_t length)
{
    if (!isWellFormed(text, length))
        return std::nullopt;
    if (length == 0)
        return juce::String();
    return juce::String(juce::CharPointer_UTF8(text), juce::CharPointer_UTF8(text + length));
}

juce::String WellFormedUtf8::toStringForMessage(const char* text, std::size_t length)
{
    if (text == nullptr)
        return {};
    if (const auto* end = static_cast<const char*>(std::memchr(text, 0, length)))
        length = (std::size_t)(end - text);

    std::string repaired;
    repaired.reserve(length);
    for (std::size_t i = 0; i < length;)
    {
        std::uint32_t character = 0;
        const auto bytes = decode(text + i, length - i, character);
        if (bytes == 0)
        {
            repaired += "\xEF\xBF\xBD"; // U+FFFD
            ++i;
            continue;
        }
        repaired.append(text + i, (std::size_t) bytes);
        i += (std::size_t) bytes;
    }
    return repaired.empty() ? juce::String()
                            : juce::String(juce::CharPointer_UTF8(repaired.data()),
                                           juce::CharPointer_UTF8(repaired.data() + repaired.size()));
}
