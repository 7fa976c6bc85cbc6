// A state's text is strict UTF-8 XML: ill-formed or overlong UTF-8 anywhere, a raw character XML
// does not allow and a reference to a code point that is no character XML allows (NUL, a
// surrogate, beyond U+10FFFF, a number the parser would cut to 32 bits) refuse the state whole
// and change nothing; every other text reads as the framework's parser reads it and is a fixed
// point of restore and save. Attribute names that share a long prefix are read like any others.

#include "../ProcessorTestSupport.h"
#include "StateTestSupport.h"
#include "processor/files/WellFormedUtf8.h"
#include "processor/state/ProcessorState.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using statetest::blobOfText;
using statetest::save;
using statetest::textOf;

bool restore(TarnAudioProcessor& processor, const std::string& text)
{
    const auto blob = blobOfText(text);
    const bool accepted = ProcessorState::readBlob(blob.getData(), (int) blob.getSize()) != nullptr;
    processor.setStateInformation(blob.getData(), (int) blob.getSize());
    return accepted;
}

std::string rawBytes(const juce::String& text)
{
    return text.toRawUTF8();
}

// A processor whose every kind of setting differs from a new one's, and its saved text.
struct Moved
{
    TarnAudioProcessor processor;
    std::string saved;

    Moved()
    {
        orvel::test::setParameter(processor, "drive", 6.5f);
        const auto own = save(processor);
        auto xml = ProcessorState::readBlob(own.getData(), (int) own.getSize());
        xml->setAttribute("cabIrPathA", "/orvel-missing/a.wav");
        xml->setAttribute("namModelPath", juce::String::fromUTF8("/orvel-missing/m\xc3\xa9.nam"));
        xml->setAttribute("bgImagePath", "/orvel-missing/b.png");
        xml->setAttribute("cc_drive", 7);
        juce::MemoryBlock blob;
        ProcessorState::writeBlob(*xml, blob);
        processor.setStateInformation(blob.getData(), (int) blob.getSize());
        saved = textOf(save(processor));
    }
};

std::string declaration()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
}

TEST(StateText, TheHostileStatesAreRefusedWholeAndChangeNothing)
{
    const std::string b5000(5000, 'b');
    std::string overlongPath = "/";
    for (int i = 0; i < 40; ++i)
        overlongPath += "\xc1\x81";
    std::string bcd;
    for (int i = 0; i < 100; ++i)
        bcd += "bcd";

    struct Row
    {
        const char* name;
        std::string text;
    };
    const Row rows[]{
        {"a reference beyond U+10FFFF in the model path",
         declaration() + "<Parameters namModelPath=\"/a&#x400000;" + b5000 + "\"/>"},
        {"40 overlong 'A's in the model path", declaration() + "<Parameters namModelPath=\"" + overlongPath + "\"/>"},
        {"an overlong NUL in the model path",
         declaration() + "<Parameters namModelPath=\"/a" + std::string("\xc0\x80", 2) + bcd + "\"/>"},
        {"&#x400000; in the legacy slot path", declaration() + "<Parameters cabIrPath=\"x&#x400000;y\"/>"},
        {"&#x80000000; in the legacy slot path", declaration() + "<Parameters cabIrPath=\"x&#x80000000;y\"/>"},
        {"an overlong '\"' smuggling an attribute and an overlong '<' smuggling an element",
         declaration() + "<Parameters a=\"x\xc0\xa2 namModelPath=\xc0\xa2/smuggled\"><PARAM id=\"drive\" value=\"2\"/>"
                         "\xc0\xbcPARAM id=\"drive\" value=\"9\"/></Parameters>"},
        {"a surrogate written as bytes", declaration() + "<Parameters cabIrPathB=\"x\xed\xa0\x80y\"/>"},
        {"a reference to a surrogate", declaration() + "<Parameters cabIrPathB=\"x&#xDC00;y\"/>"},
        {"a reference to NUL", declaration() + "<Parameters bgImagePath=\"x&#0;y\"/>"},
        {"a reference to U+FFFE", declaration() + "<Parameters bgImagePath=\"x&#65534;y\"/>"},
        {"a reference to a control character", declaration() + "<Parameters bgImagePath=\"x&#1;y\"/>"},
        {"a decimal reference the parser cuts to 32 bits (to 'A')",
         declaration() + "<Parameters bgImagePath=\"x&#4294967361;y\"/>"},
        {"a raw control character", declaration() + "<Parameters bgImagePath=\"x\x01y\"/>"},
        {"an overlong form in a comment", declaration() + "<Parameters><!-- \xe0\x80\xbc --></Parameters>"},
        {"an overlong form in CDATA", declaration() + "<Parameters><![CDATA[\xf0\x80\x80\xbc]]></Parameters>"},
        {"an overlong form in text", declaration() + "<Parameters>text \xc0\xbc</Parameters>"},
        {"an overlong form in the declaration", "<?xml version=\"1.0\" \xc0\xa2?><Parameters/>"},
        {"an overlong form after the root", declaration() + "<Parameters/> \xc0\xbc"},
        {"a byte beyond any lead", declaration() + "<Parameters a=\"\xff\"/>"},
    };

    Moved moved;
    for (const auto& [name, text] : rows)
    {
        EXPECT_FALSE(restore(moved.processor, text)) << name;
        EXPECT_EQ(textOf(save(moved.processor)), moved.saved) << name;
    }
    EXPECT_TRUE(orvel::test::waitForLoads(moved.processor));
}

TEST(StateText, EveryCharacterXmlAllowsIsReadAndSavedAsTheBytesThatPlay)
{
    // The edges of XML's character ranges, as references and as bytes, in every path.
    const char* const references[]{"&#9;",       "&#xA;",      "&#13;",       "&#x20;",         "&#x7F;",   "&#x80;",
                                   "&#x7FF;",    "&#x800;",    "&#xD7FF;",    "&#xE000;",       "&#xFFFD;", "&#x10000;",
                                   "&#x10FFFF;", "&#1114111;", "&#x0000041;", "&#000000000065;"};
    const char* const bytes[]{"\x7f",         "\xc2\x80",     "\xdf\xbf",         "\xe0\xa0\x80",    "\xed\x9f\xbf",
                              "\xee\x80\x80", "\xef\xbf\xbd", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
    std::string value = "/orvel-missing/";
    for (const auto* reference : references)
        value += reference;
    for (const auto* character : bytes)
        value += character;

    TarnAudioProcessor processor;
    const auto text = declaration() + "<Parameters cabIrPathA=\"" + value + "\" cabIrPathB=\"" + value +
                      "\" bgImagePath=\"" + value + "\" namModelPath=\"" + value + "\"/>";
    ASSERT_TRUE(restore(processor, text));
    const auto expected = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
    ASSERT_NE(expected, nullptr);
    const auto path = rawBytes(expected->getStringAttribute("cabIrPathA"));
    EXPECT_EQ(rawBytes(processor.getCabinetIrPath(0)), path);
    EXPECT_EQ(rawBytes(processor.getCabinetIrPath(1)), path);
    EXPECT_EQ(rawBytes(processor.getBackgroundImagePath()), path);
    EXPECT_EQ(rawBytes(processor.getNamModelPath()), path);

    // What the next save writes is, read back by the framework's parser, the same bytes.
    const auto saved = textOf(save(processor));
    const auto reread = juce::parseXML(juce::String::fromUTF8(saved.data(), (int) saved.size()));
    ASSERT_NE(reread, nullptr);
    for (const auto* key : {"cabIrPath", "cabIrPathA", "cabIrPathB", "bgImagePath", "namModelPath"})
        EXPECT_EQ(rawBytes(reread->getStringAttribute(key)), path) << key;
    EXPECT_TRUE(orvel::test::waitForLoads(processor));
}

TEST(StateText, APathAStateCannotCarryIsRefusedByTheSlotsAndNeverSaved)
{
    // A file name may hold characters XML cannot carry; such a path would make the saved state
    // refused whole on its next restore.
    TarnAudioProcessor processor;
    const auto path =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("orvel-missing").getFullPathName() +
        juce::File::getSeparatorString() + "cab\x01" + juce::String::charToString(0xfffe) + ".wav";
    EXPECT_FALSE(processor.loadCabinetIr(0, path));
    EXPECT_TRUE(processor.getCabinetLoadError().contains("cannot carry")) << processor.getCabinetLoadError();

    processor.loadNamModel(path.replace(".wav", ".nam"));
    ASSERT_TRUE(orvel::test::waitForLoads(processor));
    EXPECT_TRUE(processor.getNamStatusText().contains("cannot carry")) << processor.getNamStatusText();

    processor.setBackgroundImagePath(path.replace(".wav", ".png"));
    const auto saved = save(processor);
    ASSERT_NE(ProcessorState::readBlob(saved.getData(), (int) saved.getSize()), nullptr);
    TarnAudioProcessor restored;
    restored.setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(restored.getBackgroundImagePath(), juce::String());
    EXPECT_TRUE(orvel::test::waitForLoads(restored));
}

TEST(StateText, AttributeNamesSharingALongPrefixAreReadLikeAnyOthers)
{
    // Elements of 250 attributes whose names share their first 480 bytes (the benchmark times 31
    // of them); the same name twice on one element is still refused.
    const std::string stem(480, 'n');
    std::string element = "<a";
    for (int i = 0; i < 250; ++i)
        element += " " + stem + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    element += "/>";
    std::string children;
    for (int i = 0; i < 4; ++i)
        children += element;
    const auto text = declaration() + "<Parameters>" + children + "</Parameters>";

    TarnAudioProcessor processor;
    ASSERT_TRUE(restore(processor, text));
    const auto saved = save(processor);
    const auto xml = ProcessorState::readBlob(saved.getData(), (int) saved.getSize());
    ASSERT_NE(xml, nullptr);
    int elements = 0;
    for (const auto* child : xml->getChildWithTagNameIterator("a"))
    {
        ++elements;
        ASSERT_EQ(child->getNumAttributes(), 250);
        EXPECT_EQ(child->getStringAttribute(juce::String(stem + "249")), "249");
    }
    EXPECT_EQ(elements, 4);

    const auto twice =
        declaration() + "<Parameters>" + element.substr(0, element.size() - 2) + " " + stem + "17=\"x\"/></Parameters>";
    EXPECT_FALSE(restore(processor, twice));
}

//==============================================================================
// Seeded mutations of the processor's own state: ill-formed and overlong UTF-8, raw characters
// XML does not allow, and well-formed characters, in attribute values, names, text, comments and
// CDATA; character references to code points over the whole 32-bit range (and beyond, in
// decimal) in values and text.

using statetest::Random;

std::string utf8Of(std::uint32_t c)
{
    char bytes[8];
    juce::CharPointer_UTF8 end(bytes);
    end.write((juce::juce_wchar) c);
    return std::string(bytes, (size_t) (end.getAddress() - bytes));
}

// A code point drawn from where the rules change most, or from anywhere in 32 bits.
std::uint32_t codePoint(Random& random)
{
    static const std::uint32_t edges[]{
        0x0,    0x1,    0x8,    0x9,     0xA,      0xB,      0xD,      0x1F,       0x20,       0x3C,      0x22,
        0x26,   0x7F,   0x80,   0x7FF,   0x800,    0xD7FF,   0xD800,   0xDBFF,     0xDC00,     0xDFFF,    0xE000,
        0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0x400000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    switch (random.below(4))
    {
    case 0:
        return edges[random.below(std::size(edges))];
    case 1:
        return random.below(0x80);
    case 2:
        return random.below(0x110000);
    default:
        return (std::uint32_t) random.next();
    }
}

// Bytes that are not well-formed UTF-8, or are well-formed but hold what XML does not allow.
std::string refusedBytes(Random& random)
{
    const auto c = codePoint(random) & 0x1FFFFF;
    switch (random.below(9))
    {
    case 0: // overlong in two bytes
        return {(char) (0xC0 | ((c >> 6) & 0x1)), (char) (0x80 | (c & 0x3F))};
    case 1: // overlong in three bytes
        return {(char) 0xE0, (char) (0x80 | ((c >> 6) & 0x1F)), (char) (0x80 | (c & 0x3F))};
    case 2: // overlong in four bytes
        return {(char) 0xF0, (char) (0x80 | ((c >> 12) & 0xF)), (char) (0x80 | ((c >> 6) & 0x3F)),
                (char) (0x80 | (c & 0x3F))};
    case 3: // a surrogate
        return {(char) 0xED, (char) (0xA0 | ((c >> 6) & 0x1F)), (char) (0x80 | (c & 0x3F))};
    case 4: // beyond U+10FFFF, as four bytes or with a lead beyond F4
        return {(char) (0xF4 + random.below(12)), (char) (0x90 | (c & 0x2F)), (char) 0x80, (char) 0x80};
    case 5: // continuation bytes alone
        return std::string(1 + random.below(3), (char) (0x80 | (c & 0x3F)));
    case 6: // a lead cut short
    {
        const auto full = utf8Of(0x80 + c % 0x10FF80);
        return full.substr(0, full.size() == 2 || full.size() == 1 ? 1
                                                                   : 1 + random.below((std::uint64_t) full.size() - 1));
    }
    case 7: // a raw character XML does not allow
    {
        static const std::uint32_t controls[]{0x0, 0x1, 0x8, 0xB, 0xC, 0xE, 0x1F, 0xFFFE, 0xFFFF};
        return utf8Of(controls[random.below(std::size(controls))]);
    }
    default: // C0, C1 or F5..FF
    {
        static const unsigned char leads[]{0xC0, 0xC1, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
        return std::string(1, (char) leads[random.below(std::size(leads))]);
    }
    }
}

// A numeric reference to c in one of the forms the parser reads, and whether the state takes it.
std::string reference(Random& random, std::uint64_t c, bool& allowed)
{
    std::string digits;
    const bool hex = random.percent(50);
    auto n = c;
    do
    {
        digits.insert(digits.begin(), "0123456789ABCDEF"[n % (hex ? 16 : 10)]);
        n /= hex ? 16 : 10;
    } while (n > 0);
    if (random.percent(15))
        digits.insert(0, random.below(4), '0');
    allowed = digits.size() <= (hex ? 8u : 12u) && c <= 0x10FFFF && WellFormedUtf8::isXmlCharacter((std::uint32_t) c);
    return (hex ? (random.percent(50) ? "&#x" : "&#X") : "&#") + digits + ";";
}

// Offsets strictly inside each kind of place in text: values, names, text, comments, CDATA.
struct Places
{
    std::vector<std::size_t> values, names, text, comments, cdata;
};

Places placesIn(const std::string& text)
{
    Places places;
    bool inTag = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare(i, 4, "<!--") == 0)
        {
            const auto end = text.find("-->", i);
            for (auto k = i + 4; k <= end; ++k)
                places.comments.push_back(k);
            i = end + 2;
        }
        else if (text.compare(i, 9, "<![CDATA[") == 0)
        {
            const auto end = text.find("]]>", i);
            for (auto k = i + 9; k <= end; ++k)
                places.cdata.push_back(k);
            i = end + 2;
        }
        else if (text[i] == '<')
            inTag = text.compare(i, 2, "<?") != 0 && text.compare(i, 2, "</") != 0;
        else if (text[i] == '>')
            inTag = false;
        else if (inTag && text[i] == '"')
        {
            // Not inside a reference the writer wrote.
            const auto end = text.find('"', i + 1);
            bool inReference = false;
            for (auto k = i + 1; k <= end; ++k)
            {
                if (!inReference)
                    places.values.push_back(k);
                inReference = text[k] == '&' || (inReference && text[k] != ';');
            }
            i = end;
        }
        else if (inTag && text[i] == '=' && i >= 2 && text[i - 2] != ' ')
            places.names.push_back(i - 1); // between a name's last two characters
        else if (!inTag && i > 0 && text[i - 1] == '>' && text.compare(i, 4, "text") == 0)
            for (auto k = i; k <= i + 4; ++k)
                places.text.push_back(k);
    }
    // Never inside a character of more than one byte.
    for (auto* list : {&places.values, &places.names, &places.text, &places.comments, &places.cdata})
        std::erase_if(*list,
                      [&text](std::size_t k) { return k < text.size() && ((unsigned char) text[k] & 0xC0) == 0x80; });
    return places;
}

TEST(StateText, MutatedStatesAreRefusedWholeOrReadAsTheParserReadsThemAndSaveTheSame)
{
    Moved moved;
    // The processor's own state, with text, a comment and CDATA among its children.
    auto base = moved.saved;
    base.insert(base.rfind("</Parameters>"), "<!-- a comment --><![CDATA[ some data ]]>text<PARAM id=\"later\"/>");
    ASSERT_TRUE(restore(moved.processor, base));
    moved.saved = textOf(save(moved.processor));
    const auto places = placesIn(base);
    ASSERT_FALSE(places.values.empty() || places.names.empty() || places.text.empty() || places.comments.empty() ||
                 places.cdata.empty());

    TarnAudioProcessor first, second;
    constexpr int cases = 1000;
    int accepted = 0, refused = 0;
    for (int seed = 1; seed <= cases; ++seed)
    {
        Random random((std::uint64_t) seed);
        auto text = base;
        bool allowed = true;
        const auto kind = random.below(5);
        const auto& where = kind == 0   ? places.values
                            : kind == 1 ? places.names
                            : kind == 2 ? places.text
                            : kind == 3 ? places.comments
                                        : places.cdata;
        const auto at = where[random.below(where.size())];
        std::string inserted;
        const auto what = random.below(10);
        if (what < 4)
        {
            inserted = refusedBytes(random);
            allowed = false;
        }
        else if (what < 6)
        {
            // A well-formed character XML allows: a name takes only ASCII name characters.
            std::uint32_t c = 0;
            do
                c = codePoint(random) % 0x110000;
            while (!WellFormedUtf8::isXmlCharacter(c) || c == '<' || c == '&' || c == '"' || c == '-' || c == ']' ||
                   c == '>');
            inserted = utf8Of(c);
            allowed =
                kind != 1 ||
                (c < 0x80 && (juce::CharacterFunctions::isLetterOrDigit((char) c) || c == '_' || c == ':' || c == '.'));
        }
        else
        {
            // References are read in values and text only; elsewhere they are plain text (in
            // comments and CDATA) or break the name.
            const std::uint64_t c = random.percent(10) ? random.next() % 1000000000000ull : codePoint(random);
            inserted = reference(random, c, allowed);
            if (kind == 1)
                allowed = false;
            else if (kind >= 3)
                allowed = true;
        }
        text.insert(at, inserted);

        const auto blob = blobOfText(text);
        const auto read = ProcessorState::readBlob(blob.getData(), (int) blob.getSize());
        ASSERT_EQ(read != nullptr, allowed)
            << "seed " << seed << ": kind " << kind << ", inserted at " << at << ": "
            << juce::String(juce::String::toHexString(inserted.data(), (int) inserted.size()))
            << "\nin: " << text.substr(at > 60 ? at - 60 : 0, 120);
        if (read == nullptr)
        {
            ++refused;
            // Refused whole: a restore changes nothing (checked on every fifth, as it is slow
            // under the sanitizers).
            if (seed % 5 == 0)
            {
                moved.processor.setStateInformation(blob.getData(), (int) blob.getSize());
                ASSERT_EQ(textOf(save(moved.processor)), moved.saved) << "seed " << seed;
            }
            continue;
        }
        ++accepted;
        const auto parsed = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
        ASSERT_NE(parsed, nullptr) << "seed " << seed;
        ASSERT_TRUE(read->isEquivalentTo(parsed.get(), false)) << "seed " << seed;
        ASSERT_EQ(read->toString(), parsed->toString()) << "seed " << seed;
        if (seed % 10 == 0)
        {
            first.setStateInformation(blob.getData(), (int) blob.getSize());
            const auto saved1 = save(first);
            second.setStateInformation(saved1.getData(), (int) saved1.getSize());
            const auto saved2 = save(second);
            ASSERT_EQ(textOf(saved2), textOf(saved1)) << "seed " << seed;
            EXPECT_EQ(rawBytes(second.getNamModelPath()), rawBytes(first.getNamModelPath())) << "seed " << seed;
        }
    }
    EXPECT_GT(accepted, cases / 4);
    EXPECT_GT(refused, cases / 4);
    EXPECT_TRUE(orvel::test::waitForLoads(first));
    EXPECT_TRUE(orvel::test::waitForLoads(second));
    EXPECT_TRUE(orvel::test::waitForLoads(moved.processor));
}
} // namespace
