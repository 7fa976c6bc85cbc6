/*
 * Holds a style sheet as UTF-32 characters and indexes each '.' by the upper-cased class-name
 * token after it. rulesFor then compares a class name, ignoring case, only at the dots filed under
 * its leading token. At each match it takes the body between the next '{' and '}', caching the
 * result per name and counting the characters compared. valueIn pulls one property's value out of
 * a declaration list. valueWork estimates what that search costs.
 */
#include "editor/background/SvgStyleSheet.h"

#include <cmath>

namespace
{
using Char = juce::juce_wchar;

Char upper(Char c)
{
    return juce::CharacterFunctions::toUpperCase(c);
}

// Characters a class name is made of, as the framework's case-blind comparison sees them: one
// matches another exactly when their upper cases are the same, so the set is closed under it.
bool isNameChar(Char c)
{
    const auto u = upper(c);
    return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

std::u32string toChars(const juce::String& text)
{
    std::u32string chars;
    chars.reserve(static_cast<size_t>(text.length()));
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        chars.push_back(static_cast<char32_t>(p.getAndAdvance()));
    return chars;
}

std::u32string upperName(const std::u32string& chars, size_t from)
{
    std::u32string key;
    // The name stops at the first character that is not a name character. For example, ".Btn-a{"
    // read from after the dot gives "BTN-A".
    for (size_t i = from; i < chars.size() && isNameChar(static_cast<Char>(chars[i])); ++i)
        key.push_back(static_cast<char32_t>(upper(static_cast<Char>(chars[i]))));
    return key;
}

bool isIdentifierChar(Char c)
{
    return juce::CharacterFunctions::isLetter(c) || c == '-';
}

juce::String stringOf(const std::u32string& chars, size_t begin, size_t end)
{
    static_assert(sizeof(juce::CharPointer_UTF32::CharType) == sizeof(char32_t));
    // An empty or inverted range gives an empty string.
    if (end <= begin)
        return {};
    return juce::String(
        juce::CharPointer_UTF32(reinterpret_cast<const juce::CharPointer_UTF32::CharType*>(chars.data() + begin)),
        end - begin);
}
} // namespace

SvgStyleSheet::SvgStyleSheet(const juce::String& text) : chars(toChars(text))
{
    for (size_t i = 0; i < chars.size(); ++i)
        if (chars[i] == U'.')
            dotsByToken[upperName(chars, i + 1)].push_back(static_cast<int>(i));
}

const SvgStyleSheet::Rules& SvgStyleSheet::rulesFor(const juce::String& className)
{
    const auto name = toChars(className);
    if (const auto known = rules.find(name); known != rules.end())
        return known->second;
    auto& found = rules[name];
    // At a '.' whose name differs from the class's, the comparison stops within that name; names
    // do not overlap, so those cost at most the sheet's length once more.
    found.work = 2.0 * static_cast<double>(chars.size());
    // Only the leading run of name characters is looked up. For a class "a b", that is the dots
    // filed under "A", and the full name is still compared below.
    const auto candidates = dotsByToken.find(upperName(name, 0));
    if (candidates == dotsByToken.end())
        return found;
    const auto n = chars.size();
    size_t from = 0;
    for (const int dot : candidates->second)
    {
        const auto p = static_cast<size_t>(dot);
        size_t same = 0;
        while (same < name.size() && p + 1 + same < n &&
               upper(static_cast<Char>(chars[p + 1 + same])) == upper(static_cast<Char>(name[same])))
            ++same;
        // Each comparison counts the characters that matched, plus one for the mismatch or the
        // end.
        found.work += static_cast<double>(same + 1);
        found.compared += static_cast<double>(same + 1);
        if (found.compared > maxWork)
        {
            // An infinite work value makes the resolver leave the drawing to the framework.
            found.work = HUGE_VAL;
            break;
        }
        // Dots before `from` lie inside a selector list whose body was already taken. For
        // ".a,.a{...}", the second ".a" is skipped, so the body is not added twice.
        if (p < from || same < name.size())
            continue;
        auto q = p + 1 + name.size();
        while (q < n && juce::CharacterFunctions::isWhitespace(static_cast<Char>(chars[q])))
            ++q;
        // The name must be followed, after any whitespace, by '{' or ','. So ".a:hover{" and
        // ".a.b{" are not matches.
        if (q >= n || (chars[q] != U'{' && chars[q] != U','))
            continue;
        const auto open = chars.find(U'{', q);
        // Without a '{' or '}' here, no later dot can find one either, so the scan ends.
        if (open == std::u32string::npos)
            break;
        const auto close = chars.find(U'}', open);
        if (close == std::u32string::npos)
            break;
        found.bodies.push_back(stringOf(chars, open + 1, close));
        from = close + 1;
    }
    return found;
}

juce::String SvgStyleSheet::valueIn(const juce::String& list, const juce::String& name,
                                    const juce::String& defaultValue)
{
    const auto text = toChars(list);
    const auto key = toChars(name);
    // The search is case-sensitive. A match inside a longer identifier is skipped, so "fill" is
    // not found inside "fill-opacity" because '-' follows it.
    for (size_t i = text.find(key); i != std::u32string::npos; i = text.find(key, i + 1))
    {
        const auto after = i + key.size();
        if ((i > 0 && isIdentifierChar(static_cast<Char>(text[i - 1]))) ||
            (after < text.size() && isIdentifierChar(static_cast<Char>(text[after]))))
            continue;
        // The colon is the first one after the match, not necessarily next to it.
        const auto colon = text.find(U':', i);
        if (colon == std::u32string::npos)
            break;
        // Without a ';' the framework takes the value up to character 0x7ffff.
        const auto stop = text.find(U';', colon);
        const auto end = std::min(stop == std::u32string::npos ? size_t{0x7ffff} : stop, text.size());
        // The value is trimmed of surrounding whitespace.
        return stringOf(text, colon + 1, end).trim();
    }
    return defaultValue;
}

double SvgStyleSheet::valueWork(const juce::String& list, const juce::String& name)
{
    const auto text = list.toStdString();
    const auto key = name.toStdString();
    // Starting at 1 charges one full pass even with no match, and each occurrence adds another.
    // For example, a 40-byte body holding "fill" twice costs 3 * 40 = 120.
    double places = 1;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        ++places;
    return places * static_cast<double>(text.size());
}
