#include "editor/background/SvgReferenceCheck.h"

#include "SvgTestSupport.h"
#include "editor/background/SvgTree.h"

#include <gtest/gtest.h>
#include <string>

using namespace svgtest;

namespace
{
std::unique_ptr<juce::XmlElement> parsed(const std::string& svg)
{
    return juce::XmlDocument::parse(juce::String::fromUTF8(svg.data(), static_cast<int>(svg.size())));
}
} // namespace

// A <use> draws what the framework's own look-up finds, which is not always the first element
// with the id: an element the look-up cannot draw hands the search on past its parent's other
// children. Each case names (by its colour) the element the framework draws; the check must find
// that one, and the reader must draw the framework's own pixels.
TEST(SvgReferenceCheck, UseFindsWhatTheFrameworksLookUpFinds)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* found; // fill of the element the <use> of #a draws, or "" for none
    };
    const Case cases[] = {
        {"the first element with the id",
         R"~(<rect id="a" width="9" height="9" fill="#ff0000"/><use xlink:href="#a" x="20"/>)~", "#ff0000"},
        {"a mask before it is passed over",
         R"~(<defs><mask id="a"><rect width="1" height="1"/></mask></defs>)~"
         R"~(<rect id="a" width="9" height="9" fill="#00ff00"/><use xlink:href="#a" transform="translate(20)"/>)~",
         "#00ff00"},
        {"the passed element's later siblings are never looked at",
         R"~(<g><mask id="a"/><rect id="a" width="9" height="9" fill="#ff0000"/></g>)~"
         R"~(<rect id="a" width="9" height="9" fill="#0000ff"/><use xlink:href="#a" transform="translate(20)"/>)~",
         "#0000ff"},
        {"a <defs> with the id is searched, not taken",
         R"~(<defs id="a"><rect id="a" width="9" height="9" fill="#00ffff"/></defs><use xlink:href="#a"/>)~",
         "#00ffff"},
        {"a group with the id at the root ends the search",
         R"~(<g id="a"/><rect id="a" width="9" height="9" fill="#ff0000"/><use xlink:href="#a"/>)~", ""},
        {"through another <use>",
         R"~(<rect id="r" width="9" height="9" fill="#ff00ff"/><use id="a" xlink:href="#r"/><use xlink:href="#a"/>)~",
         "#ff00ff"},
    };
    for (const auto& c : cases)
    {
        const auto svg = svgOf(c.body);
        const auto xml = parsed(svg);
        ASSERT_NE(xml, nullptr) << c.name;
        const SvgTree tree(*xml);
        SvgReferenceCheck check(tree);
        ASSERT_TRUE(check.usesEnd()) << c.name;
        const auto& found = check.resolve("a", SvgReferenceCheck::path);
        const auto expected = juce::String(c.found);
        if (expected.isEmpty())
            EXPECT_LT(found.node, 0) << c.name;
        else
        {
            ASSERT_GE(found.node, 0) << c.name;
            EXPECT_EQ(tree[found.node].element->getStringAttribute("fill"), expected) << c.name;
        }
        const auto image = SvgBackgroundReader::draw(svg.data(), svg.size());
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(firstDifference(image, drawnUnchecked(svg)), -1) << c.name;
    }
}

// <use> elements that the framework's look-up would follow round a ring, or down a chain deeper
// than its stack allows, are refused; a chain within the limit is drawn.
TEST(SvgReferenceCheck, RingsAndLongChainsAreRefused)
{
    const auto chain = [](int links)
    {
        std::string body = R"~(<rect id="u0" width="9" height="9" fill="#123456"/>)~";
        for (int i = 1; i <= links; ++i)
            body += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
        return svgOf(body);
    };
    struct Case
    {
        const char* name;
        std::string svg;
        bool refused;
    };
    const Case cases[] = {
        {"a <use> naming itself", svgOf(R"~(<use id="a" xlink:href="#a"/>)~"), true},
        {"through a mask's id", svgOf(R"~(<defs><mask id="a"/></defs><use xlink:href="#a" id="a"/>)~"), true},
        {"as text, through a group's id",
         svgOf(R"~(<g><g id="t"/></g><text><tspan>x</tspan></text><use xlink:href="#t" id="t"/>)~"), true},
        {"a chain at the limit", chain(SvgReferenceCheck::maxChain), false},
        {"a chain past the limit", chain(SvgReferenceCheck::maxChain + 8), true},
    };
    for (const auto& c : cases)
    {
        const auto image = SvgBackgroundReader::draw(c.svg.data(), c.svg.size());
        EXPECT_EQ(!image.isValid(), c.refused) << c.name;
    }
}
