// The state's own XML reader makes of every text the checks accept what the framework's parser
// makes of it: the same elements, attributes (references decoded to the same bytes), text
// elements and order; a reference to a code point that is no character XML allows is refused by
// both the check and the reader. (StateTextTest compares them on mutated states too.)

#include "processor/state/StateXmlReader.h"

#include "processor/state/ProcessorState.h"
#include "processor/state/StateXmlCheck.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Each bound comes from ProcessorState's own constants, so the check judges these texts by the
// same limits. The initialiser list fills StateXmlCheck::Limits in the order of its fields, so it
// must follow any reordering of them.
constexpr StateXmlCheck::Limits limits{ProcessorState::maxXmlDepth,           ProcessorState::maxXmlElements,
                                       ProcessorState::maxXmlAttributes,      ProcessorState::maxAttributesPerElement,
                                       ProcessorState::maxChildrenPerElement, ProcessorState::maxBlobBytes};

// A labelled case. The name goes into every failure message so a failing row can be found in the
// table.
struct Text
{
    const char* name;
    std::string text;
};

// rootAttributes is appended straight after the tag name, so it must be empty or begin with
// whitespace. For example, state(" a=\"1\"", "") gives the declaration, then <Parameters
// a="1"></Parameters>.
std::string state(const std::string& rootAttributes, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters" + rootAttributes + ">" + children + "</Parameters>";
}

TEST(StateXmlReader, ReadsWhatTheFrameworksParserReads)
{
    // Most rows go through state(). The last two give whole documents: one has a prolog, a
    // lower-case root and trailing text after the root, and one has a root closed by itself. The
    // reader must accept these just as the parser does.
    const Text texts[]{
        {"plain", state(" a=\"1\" b=\"\"", "<PARAM id=\"drive\" value=\"5\"/><PARAM id=\"x\" value=\"0.5\"/>")},
        {"named references", state(" a=\"&amp;&lt;&gt;&quot;&apos;x&amp;amp;\"", "")},
        {"numeric references to every edge of the characters XML allows",
         state(" a=\"&#65;&#x1F3B8;&#X41;&#9;&#10;&#13;&#x20;&#x7F;&#x80;&#x7FF;&#x800;&#xD7FF;&#xE000;&#xFFFD;"
               "&#x10000;&#x10FFFF;&#1114111;&#000000000065;&#x0000041;\"",
               "")},
        {"quotes inside quotes", state(" a='say \"hi\"' b=\"it's\" c='&apos;'", "")},
        {"characters the writer escapes, unescaped", state(" a='>>>\t\n\r\n\r^`\x7f'", "")},
        {"non-ASCII", state(" a=\"\xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xb8\"", "<x>\xc3\xa9</x>")},
        {"every edge of the well-formed sequences",
         state(
             " a="
             "\"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"",
             "\xf0\x90\x80\x80<!-- \xf4\x8f\xbf\xbf --><![CDATA[\xed\x9f\xbf]]>\xee\x80\x80")},
        {"spaces around the equals sign", state("\n\ta \t=\r\n 'x' b =\"y\"  ", "<e  a = \"1\"  />")},
        {"text elements",
         state("", "  text  <e/>\r\nline\rline\r\n<e/>   <e/>\n\t<!-- c -->\n<e>in</e>tail &lt;e/&gt; &#32;")},
        {"whitespace only, also by reference", state("", " \t\r\n<e/>&#32;&#9;<e/> &#10; <!-- -->  <e/>")},
        {"references that are not whitespace (U+00A0 is, on Windows)",
         state("", "<e/>&#160;<e/>&#x85;<e/>&#x3000;<e/>&#xFEFF;")},
        {"non-ASCII whitespace", state("", "<e/>\xc2\xa0<e/>\xe3\x80\x80<e/>")},
        {"comments and CDATA among the children",
         state("", "<!--a--><e/><![CDATA[]]><![CDATA[ <PARAM id=\"drive\"/> & ]]>x<!-- <e/> -->y<![CDATA[z]]>")},
        {"nested, closed by any name", state("", "<a><b c=\"1\"><d/></b></x><a/></a>")},
        {"prolog and what follows the root",
         "\r\n<!-- saved by hand --><?xml version='1.0'?>\n<?other?>  <!-- x -->\n<parameters a=\"1\"/> trailing <e"},
        {"root closed by itself", "<Parameters/>"},
    };

    for (const auto& [name, text] : texts)
    {
        // The reader is compared only on texts the check accepts, so a row the check refuses fails
        // here, before any comparison.
        ASSERT_TRUE(StateXmlCheck::isPlainDocument(text.data(), text.size(), limits)) << name;
        const auto expected = juce::parseXML(juce::String::fromUTF8(text.data(), (int) text.size()));
        const auto read = StateXmlReader::read(text.data(), text.size());
        ASSERT_NE(expected, nullptr) << name;
        ASSERT_NE(read, nullptr) << name;
        // Passing false makes attribute order count, so the reader must keep the attributes in
        // document order as well as match their names and decoded values.
        EXPECT_TRUE(read->isEquivalentTo(expected.get(), false)) << name;
        // Comparing the written-out text as well makes a difference in decoded bytes or text
        // elements show up in the failure message.
        EXPECT_EQ(read->toString(), expected->toString()) << name;
    }
}

TEST(StateXmlReader, AnAttributeGivenTwiceOrTextNotAPlainDocumentOrAReferenceToNoCharacterIsRefused)
{
    // &#4294967361; is 2^32 + 65, which cut to 32 bits would be 'A'. &#x000000041; is also 'A' but
    // has nine hex digits, which is enough to refuse it.
    const Text texts[]{
        {"an attribute given twice", state(" a=\"1\" b=\"2\" a=\"3\"", "")},
        {"unterminated value", "<Parameters a=\"1/>"},
        {"unterminated element", "<Parameters><e/>"},
        {"another entity", state(" a=\"&e;\"", "")},
        {"a reference to NUL", state(" a=\"&#0;\"", "")},
        {"a reference to a control character", state("", "&#1;")},
        {"a reference to a surrogate", state(" a=\"&#xD800;\"", "")},
        {"a reference to U+FFFE", state(" a=\"&#xFFFE;\"", "")},
        {"a reference to U+FFFF", state("", "x&#65535;")},
        {"a reference beyond U+10FFFF", state(" a=\"&#x110000;\"", "")},
        {"a reference the parser cuts to 32 bits", state(" a=\"&#4294967361;\"", "")},
        {"a reference of nine hex digits", state(" a=\"&#x000000041;\"", "")},
        {"empty", ""},
    };
    for (const auto& [name, text] : texts)
    {
        // Every row, including empty input, must give nullptr from the reader.
        EXPECT_EQ(StateXmlReader::read(text.data(), text.size()), nullptr) << name;
        // The repeated attribute is asserted to be refused only by the reader. The check is not
        // asserted either way for that row.
        if (name != std::string("an attribute given twice"))
        {
            EXPECT_FALSE(StateXmlCheck::isPlainDocument(text.data(), text.size(), limits)) << name;
        }
    }
}
} // namespace
