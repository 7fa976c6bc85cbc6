#include "processor/files/QuotedText.h"

#include "processor/files/WellFormedUtf8.h"

#include <cstring>

namespace
{
// The text itself when its bytes are well-formed; otherwise a copy with each byte that begins no
// character shown as U+FFFD. The framework cuts and copies a string by decoding it, which on
// ill-formed bytes writes past the copy's end.
juce::String repaired(const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto length = std::strlen(bytes);
    return WellFormedUtf8::isWellFormed(bytes, length) ? text : WellFormedUtf8::toStringForMessage(bytes, length);
}

juce::String prefix(const juce::String& text, int maxCharacters)
{
    // Counted from the start only as far as needed: the text may be long.
    auto end = text.getCharPointer();
    for (int n = 0; n < maxCharacters; ++n)
        if (end.getAndAdvance() == 0)
            return text;
    return end.isEmpty() ? text : juce::String(text.getCharPointer(), end) + "...";
}
} // namespace

juce::String QuotedText::path(const juce::String& path)
{
    return prefix(repaired(path), maxPathCharacters);
}

juce::String QuotedText::fileName(const juce::String& path)
{
    return QuotedText::path(repaired(path).fromLastOccurrenceOf(juce::File::getSeparatorString(), false, false));
}

juce::String QuotedText::message(const juce::String& text)
{
    return prefix(repaired(text), maxMessageCharacters);
}

juce::String QuotedText::message(const char* utf8Text)
{
    if (utf8Text == nullptr)
        return {};
    // A UTF-8 character takes at most 4 bytes, so these bytes hold more characters than are
    // kept; a character the cut splits lies beyond them.
    constexpr size_t maxBytes = 4 * (size_t) maxMessageCharacters + 4;
    size_t length = 0;
    while (length < maxBytes && utf8Text[length] != 0)
        ++length;
    return prefix(WellFormedUtf8::toStringForMessage(utf8Text, length), maxMessageCharacters);
}
