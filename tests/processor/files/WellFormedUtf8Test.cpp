// Bytes from outside become framework text only as well-formed UTF-8: the decoder takes exactly
// Unicode's well-formed byte sequences, and the quoting of messages and paths turns any bytes,
// also a framework string made elsewhere from ill-formed ones, into well-formed text cut at whole
// characters.

#include "processor/files/WellFormedUtf8.h"

#include "core/ModelLoader.h"
#include "processor/files/QuotedText.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
struct Sequence
{
    const char* name;
    std::string bytes;
    std::uint32_t character; // when well-formed
};

bool wellFormed(const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return WellFormedUtf8::isWellFormed(bytes, std::strlen(bytes));
}

// A framework string holding bytes as they are, as the framework's own UTF-8 constructor makes one
// (it copies them unchecked).
juce::String rawString(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

TEST(WellFormedUtf8, DecodesExactlyTheWellFormedSequences)
{
    // The first and last character of each row of Unicode's table of well-formed sequences.
    const Sequence wellFormedSequences[]{
        {"U+0000", std::string("\0", 1), 0x0},
        {"U+007F", "\x7f", 0x7f},
        {"U+0080", "\xc2\x80", 0x80},
        {"U+07FF", "\xdf\xbf", 0x7ff},
        {"U+0800", "\xe0\xa0\x80", 0x800},
        {"U+0FFF", "\xe0\xbf\xbf", 0xfff},
        {"U+1000", "\xe1\x80\x80", 0x1000},
        {"U+CFFF", "\xec\xbf\xbf", 0xcfff},
        {"U+D000", "\xed\x80\x80", 0xd000},
        {"U+D7FF", "\xed\x9f\xbf", 0xd7ff},
        {"U+E000", "\xee\x80\x80", 0xe000},
        {"U+FFFF", "\xef\xbf\xbf", 0xffff},
        {"U+10000", "\xf0\x90\x80\x80", 0x10000},
        {"U+3FFFF", "\xf0\xbf\xbf\xbf", 0x3ffff},
        {"U+40000", "\xf1\x80\x80\x80", 0x40000},
        {"U+FFFFF", "\xf3\xbf\xbf\xbf", 0xfffff},
        {"U+100000", "\xf4\x80\x80\x80", 0x100000},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", 0x10ffff},
    };
    for (const auto& [name, bytes, expected] : wellFormedSequences)
    {
        std::uint32_t character = 0xdeadbeef;
        EXPECT_EQ(WellFormedUtf8::decode(bytes.data(), bytes.size(), character), (int) bytes.size()) << name;
        EXPECT_EQ(character, expected) << name;
        // Cut short, it is no character.
        EXPECT_EQ(WellFormedUtf8::decode(bytes.data(), bytes.size() - 1, character), 0) << name;
    }

    const Sequence illFormed[]{
        {"overlong NUL", "\xc0\x80", 0},
        {"overlong '<'", "\xc0\xbc", 0},
        {"overlong 'A' in two bytes", "\xc1\x81", 0},
        {"overlong in three bytes", "\xe0\x80\xaf", 0},
        {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", 0},
        {"overlong in four bytes", "\xf0\x80\x80\x80", 0},
        {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", 0},
        {"surrogate U+D800", "\xed\xa0\x80", 0},
        {"surrogate U+DFFF", "\xed\xbf\xbf", 0},
        {"U+110000", "\xf4\x90\x80\x80", 0},
        {"what &#x400000; writes", "\xf0\x80\x80\x80", 0},
        {"lead F5", "\xf5\x80\x80\x80", 0},
        {"lead F8 (five bytes)", "\xf8\x88\x80\x80\x80", 0},
        {"lead FF", "\xff", 0},
        {"lone continuation", "\x80", 0},
        {"lead without continuation", "\xc3(", 0},
        {"three-byte lead cut by ASCII", "\xe2\x82x", 0},
        {"four-byte lead cut by ASCII", "\xf0\x9f\x8ex", 0},
    };
    for (const auto& [name, bytes, unused] : illFormed)
    {
        std::uint32_t character = 0;
        EXPECT_EQ(WellFormedUtf8::decode(bytes.data(), bytes.size(), character), 0) << name;
        const auto text = "abcdefghij" + bytes + "klmnopqrst";
        EXPECT_FALSE(WellFormedUtf8::isWellFormed(text.data(), text.size())) << name;
        EXPECT_FALSE(WellFormedUtf8::toString(text.data(), text.size()).has_value()) << name;
    }

    const std::string mixed = "plain \xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xb8 text, long enough for the word-wise steps";
    EXPECT_TRUE(WellFormedUtf8::isWellFormed(mixed.data(), mixed.size()));
    EXPECT_EQ(WellFormedUtf8::toString(mixed.data(), mixed.size())->toStdString(), mixed);
    EXPECT_FALSE(WellFormedUtf8::isWellFormed("abcdefgh\0ijklmnop", 17)) << "NUL inside";
}

TEST(WellFormedUtf8, XmlTextHoldsOnlyTheCharactersXmlAllows)
{
    const std::pair<std::uint32_t, bool> characters[]{
        {0x0, false},    {0x1, false},    {0x8, false},     {0x9, true},       {0xa, true},       {0xb, false},
        {0xc, false},    {0xd, true},     {0x1f, false},    {0x20, true},      {0x7f, true},      {0x85, true},
        {0xd7ff, true},  {0xd800, false}, {0xdfff, false},  {0xe000, true},    {0xfffd, true},    {0xfffe, false},
        {0xffff, false}, {0x10000, true}, {0x10ffff, true}, {0x110000, false}, {0x400000, false}, {0x80000000, false},
    };
    for (const auto& [character, allowed] : characters)
    {
        EXPECT_EQ(WellFormedUtf8::isXmlCharacter(character), allowed) << std::hex << character;
        if (character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
            continue;
        char bytes[8];
        juce::CharPointer_UTF8 end(bytes);
        end.write((juce::juce_wchar) character);
        std::string text = "ab" + std::string(bytes, (size_t) (end.getAddress() - bytes)) + "cd";
        EXPECT_EQ(WellFormedUtf8::isXmlText(text.data(), text.size()), allowed) << std::hex << character;
    }
}

TEST(QuotedText, AnyBytesAreQuotedAsWellFormedTextCutAtWholeCharacters)
{
    // Ill-formed bytes, as an exception's text quotes them from a file: each becomes U+FFFD.
    EXPECT_EQ(QuotedText::message("a\xc0\xbc"
                                  "b\xed\xa0\x80"
                                  "c\xff"),
              juce::String::fromUTF8("a\xef\xbf\xbd\xef\xbf\xbd"
                                     "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
                                     "c\xef\xbf\xbd"));

    // Long texts of every kind of byte are cut at whole characters, never inside one.
    for (const std::string& unit : {std::string("a"), std::string("\xc3\xa9"), std::string("\xf0\x9f\x8e\xb8"),
                                    std::string("\xc0\x80"), std::string("\xf0\x9f\x8e"), std::string("\xe2\x9c")})
    {
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += unit;
        const auto quoted = QuotedText::message(text.c_str());
        EXPECT_TRUE(wellFormed(quoted)) << unit.size();
        EXPECT_TRUE(quoted.endsWith("...")) << unit.size();
        EXPECT_LE(quoted.length(), QuotedText::maxMessageCharacters + 3);
        EXPECT_TRUE(wellFormed(QuotedText::path(rawString(text)))) << unit.size();
    }

    // A framework string made elsewhere from ill-formed bytes (a file name, say): the framework
    // cuts it by decoding and copies it by bytes, which wrote past the cut's allocation.
    const auto separator = juce::String(juce::File::getSeparatorString()).toStdString();
    const auto hostile = rawString(separator + "a" + std::string("\xc0\x80", 2) + std::string(3000, 'b') + separator +
                                   "model\xc1\x81.nam");
    const auto name = QuotedText::fileName(hostile);
    EXPECT_TRUE(wellFormed(name));
    EXPECT_EQ(name, juce::String::fromUTF8("model\xef\xbf\xbd\xef\xbf\xbd.nam"));
    EXPECT_TRUE(wellFormed(QuotedText::path(hostile)));
    EXPECT_TRUE(wellFormed(QuotedText::message(hostile)));
}

TEST(QuotedText, TheModelEnginesMessagesAboutIllFormedFilesAreQuotedWellFormed)
{
    // The json library's parse errors quote the bytes they stopped at as they are.
    for (const std::string& bad : {std::string("\xc0\xbc"), std::string("\xed\xa0\x80"),
                                   std::string("\xf4\x90\x80\x80"), std::string("\xff"), std::string("\xe2\x9c")})
    {
        const auto text =
            "{\"version\": \"0.5.4\", \"architecture\": \"Linear" + bad + "\", \"config\": {}, \"weights\": []}";
        try
        {
            nam::ModelData data;
            nam::readModelDataFromText(text, data);
            ADD_FAILURE() << "accepted a model file holding ill-formed UTF-8";
        }
        catch (const std::exception& e)
        {
            const auto quoted = QuotedText::message(e.what());
            EXPECT_TRUE(wellFormed(quoted)) << e.what();
            EXPECT_TRUE(quoted.isNotEmpty());
        }
    }
}
} // namespace
