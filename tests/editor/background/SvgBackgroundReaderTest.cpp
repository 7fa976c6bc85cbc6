#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgRenderProcess.h"
#include "tests/editor/background/SvgHeavyDrawings.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace svgtest;

std::string nested(int depth, const std::string& inside)
{
    return repeated("<g>", depth - 1) + inside + repeated("</g>", depth - 1);
}

const std::string greenSquare = R"~(<rect width="20" height="20" fill="#00ff00"/>)~";
const std::string dashedLine = R"~(<path d="M0 10 L40 10" stroke="#0000ff" stroke-width="4")~";
} // namespace

// Drawings as drawing programs write them come out pixel for pixel as the framework draws them.
TEST(SvgBackgroundReader, PlainDrawingsDrawAsBefore)
{
    const std::string gradients =
        R"~(<defs><linearGradient id="l" x1="0" y1="0" x2="1" y2="1"><stop offset="0%" stop-color="#ff0000"/>)~"
        R"~(<stop offset="100%" stop-color="#0000ff" stop-opacity="0.5"/></linearGradient>)~"
        R"~(<radialGradient id="r" cx="20" cy="10" r="15" gradientUnits="userSpaceOnUse")~"
        R"~( gradientTransform="rotate(30 20 10)"><stop offset="0.2" stop-color="yellow"/>)~"
        R"~(<stop offset="1" stop-color="green"/></radialGradient></defs>)~"
        R"~(<rect width="40" height="10" fill="url(#l)"/><ellipse cx="20" cy="15" rx="18" ry="5" fill="url(#r)"/>)~";
    struct Case
    {
        const char* name;
        std::string svg;
        int width = 40, height = 20; // its viewport in pixels
    };
    const Case cases[] = {
        {"plain", svgOf(greenSquare + R"~(<circle cx="30" cy="10" r="8" fill="blue" stroke="black"/>)~")},
        {"declaration, public document type, comments",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!-- made by hand -->\n"
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
             svgOf("<!-- a square -->" + greenSquare + "<![CDATA[ text & <b> ]]>")},
        {"as a vector editor saves it",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Generator: a vector editor -->\n"
         R"~(<svg version="1.1" id="Layer_1" xmlns="http://www.w3.org/2000/svg" xmlns:sodipodi="s" x="0px" y="0px")~"
         R"~( width="40px" height="20px" viewBox="0 0 40 20" style="enable-background:new 0 0 40 20;")~"
         R"~( xml:space="preserve"><sodipodi:namedview inkscape:cx="412.5" inkscape:zoom="1.4142" pagecolor="#fff"/>)~"
         R"~(<style type="text/css">.st0{fill:#FF0000;}.st1{fill:none;stroke:#000000;stroke-width:0.5;}</style>)~"
         R"~(<g id="layer1"><rect x="2" y="2" class="st0" width="10" height="10"/>)~"
         R"~(<path class="st1" d="M14,2c5,0,9,4,9,9s-4,9-9,9"/></g></svg>)~"},
        {"gradients", svgOf(gradients)},
        {"text", svgOf(R"~(<text x="2" y="15" font-family="sans-serif" font-size="12" fill="#123456">)~"
                       R"~(Orvel &amp; <tspan font-weight="bold">amp</tspan></text>)~")},
        {"styles", svgOf(R"~(<style type="text/css"><![CDATA[ .a{fill:#ff8800;stroke:#000;stroke-width:2} ]]></style>)~"
                         R"~(<rect class="a" x="2" y="2" width="16" height="16"/>)~"
                         R"~(<path style="fill:none;stroke:#0000ff;stroke-width:1.5" d="M20 2 C30 20 35 0 38 18"/>)~")},
        {"dashes", svgOf(dashedLine + R"~( stroke-dasharray="4 2"/><line x1="0" y1="2" x2="40" y2="2")~"
                                      R"~( stroke="red" style="stroke-dasharray:1, 3"/>)~")},
        {"transforms and units",
         svgOf(R"~(<g transform="translate(5,2) scale(0.5) rotate(10 4 4) skewX(5)">)~" + greenSquare +
                   R"~(<polygon points="20,0 40,20 0,20" fill="purple"/></g><rect x="1mm" y="0.1in" width="5%")~"
                   R"~( height="2pc" fill="teal"/>)~",
               R"~(width="10mm" height="20" viewBox="0 0 40 20" preserveAspectRatio="xMidYMid meet")~"),
         38, 20},
        {"nested drawing", svgOf(R"~(<svg x="10" width="20" height="10" viewBox="0 0 2 1" preserveAspectRatio="none">)~"
                                 R"~(<rect width="1" height="1" fill="red"/></svg>)~" +
                                 greenSquare)},
        {"arcs", svgOf(R"~(<path d="M5 10 A5 5 0 1 1 15 10 a5 3 20 0 0 10 0 Z" fill="orange" stroke="black"/>)~")},
        {"255 nested groups", svgOf(nested(255, greenSquare))},
        {"byte-order mark", "\xef\xbb\xbf" + svgOf(greenSquare)},
    };
    for (const auto& c : cases)
    {
        const auto image = SvgBackgroundReader::draw(c.svg.data(), c.svg.size());
        const auto expected = drawnUnchecked(c.svg, c.width, c.height);
        ASSERT_TRUE(expected.isValid()) << c.name;
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(firstDifference(image, expected), -1) << c.name;
    }
}

// Small valid drawings damaged at random, drawn as the editor draws them (by the helper, held
// here to a second of processor time): each comes back, refused or within the cap, and the
// test process stays whole. Where the limits are the operating system's own (not under Wine,
// whose job objects may not hold them, so a drawing that never ends would wait for the backstop).
#if !JUCE_WINDOWS
TEST(SvgBackgroundReader, DamagedDrawingsComeBackRefusedOrWithinTheCap)
{
    std::vector<std::string> seeds = {
        svgOf(greenSquare + R"~(<circle cx="30" cy="10" r="8" fill="blue" stroke="black" stroke-width="2"/>)~"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">\n" +
            svgOf(R"~(<defs><linearGradient id="l" x2="1"><stop offset="0" stop-color="red"/><stop offset="1")~"
                  R"~( stop-color="blue"/></linearGradient></defs><!-- c --><rect width="40" height="20")~"
                  R"~( fill="url(#l)" transform="rotate(5)"/>)~",
                  R"~(width="40" height="20" viewBox="0 0 40 20")~"),
        svgOf(R"~(<style>.a{stroke:#000;stroke-dasharray:3 1;stroke-width:2}</style><g transform="scale(0.5)">)~"
              R"~(<path class="a" d="M0 0 L30 20 Q35 5 40 0 A4 4 0 0 1 20 10 Z"/></g>)~"
              R"~(<text x="1" y="18" font-size="8">ab</text>)~"),
        svgOf(R"~(<radialGradient id="r" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#fff"/>)~"
              R"~(<stop offset="1" stop-color="#000"/></radialGradient><ellipse cx="20" cy="10" rx="20" ry="10")~"
              R"~( fill="url(#r)"/><use xlink:href="#p"/><polyline id="p" points="0,0 10,20 20,0" stroke="red"/>)~"),
    };
    seeds.push_back(svgOf(R"~(<defs><clipPath id="c"><circle id="k" cx="20" cy="10" r="9"/></clipPath></defs>)~"
                          R"~(<g clip-path="url(#c)"><rect width="40" height="20" fill="teal"/><use xlink:href="#k")~"
                          R"~( transform="translate(5 0)" fill="red"/></g>)~"));
    const std::vector<std::string> insertions = {
        R"~( clip-path="url(#c)")~",
        R"~( id="c")~",
        R"~(<use xlink:href="#k"/>)~",
        R"~( id="k")~",
        R"~(<!ENTITY a "x">)~",
        "<?x?>",
        "&a;",
        repeated("<g>", 300),
        "1e38",
        "e30",
        "9e99",
        "-",
        "1e-30",
        R"~( stroke-dasharray="1e-30")~",
        " transform=\"scale(1e20)\"",
        R"~( stroke-dasharray="0.0001 0")~",
        "<!DOCTYPE svg [",
        "]]>",
        "<![CDATA[",
        "<!--",
        "\"",
        "0000000000",
        ".",
        "%",
        "in",
        "#",
    };
    std::mt19937 random(20261215);
#if ORVEL_SANITIZED
    const int cases = 12;
#else
    const int cases = 80;
#endif
    const SvgRenderProcess process;
    int drawn = 0;
    for (int i = 0; i < cases; ++i)
    {
        auto svg = seeds[static_cast<size_t>(i) % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !svg.empty(); ++e)
        {
            const auto at = random() % (svg.size() + 1);
            switch (random() % 4)
            {
            case 0: // byte flip
                if (at < svg.size())
                    svg[at] = static_cast<char>(svg[at] ^ (1 << (random() % 8)));
                break;
            case 1:
            case 2:
                svg.insert(at, insertions[random() % insertions.size()]);
                break;
            default: // cut
                svg.resize(at);
                break;
            }
        }
        const auto image = process.draw(svg.data(), svg.size(), {}, testLimits(1)).image;
        if (image.isValid())
        {
            ++drawn;
            EXPECT_LE(image.getWidth(), BackgroundImageReader::maxSide) << i;
            EXPECT_LE(image.getHeight(), BackgroundImageReader::maxSide) << i;
        }
    }
    std::printf("%d damaged drawings, %d drawn\n", cases, drawn);
}
#endif

// Drawings that once made the framework's XML or SVG parser loop for ever, recurse without end,
// compute out of its integer geometry or hold the message thread for seconds, drawn as the editor
// draws them (by the helper, held here to a second of processor time, placed in a view): each
// comes back refused, or drawn within the cap, and the test process stays whole. What
// the helper does with them is its own affair; the editor checks none of it. Where the limits are
// the operating system's own (not under Wine).
#if !JUCE_WINDOWS
TEST(SvgBackgroundReader, HostileDocumentsComeBackRefusedOrWithinTheCap)
{
    enum Outcome
    {
        refused,
        drawnOrRefused,
    };
    struct Case
    {
        const char* name;
        std::string svg;
        Outcome outcome;
    };
    const std::string doctype = R"~(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd")~";
    const auto entities = "<!DOCTYPE svg [\n<!ENTITY a \"x\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">\n]>\n";
    const std::string xlink =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)~";
    // The sanitizers make the checks ten times slower: the largest rows are smaller there (enough
    // to hang the checks before their mends in any build).
#if ORVEL_SANITIZED
    const int curvePairs = 12500, texts = 1000;
#else
    const int curvePairs = 50000, texts = 3000;
#endif
    const Case cases[] = {
        {"entity definitions", entities + svgOf("<text>&b;</text>"), drawnOrRefused},
        {"entity in a public document type", doctype + " [\n<!ENTITY a \"x\">\n]>\n" + svgOf("<text>&a;</text>"),
         drawnOrRefused},
        {"processing instruction then text", "<svg><?x?>b</svg>", drawnOrRefused},
        {"processing instruction in a group", svgOf("<g><?x?>b</g>" + greenSquare), drawnOrRefused},
        {"20000 nested groups", svgOf(nested(20000, "")), drawnOrRefused},
        {"height 1e38 inches", svgOf(greenSquare, R"~(width="40" height="1e38in")~"), drawnOrRefused},
        {"huge transform", svgOf(R"~(<g transform="scale(1e30)">)~" + greenSquare + "</g>"), drawnOrRefused},
        {"relative moves adding up", svgOf(R"~(<path d="M0 0)~" + repeated(" l1e6 0", 3000) + R"~(" stroke="red"/>)~"),
         drawnOrRefused},
        {"uses naming each other", svgOf(R"~(<use id="a" xlink:href="#b"/><use id="b" xlink:href="#a"/>)~"), refused},
        {"clip path clipped by itself",
         svgOf(R"~(<clipPath id="c"><g><rect clip-path="url(#c)" width="5" height="5"/></g></clipPath>)~"
               R"~(<rect clip-path="url(#c)" width="10" height="10" fill="#00ff00"/>)~"),
         drawnOrRefused},
        {"tiny dash", svgOf(greenSquare + dashedLine + R"~( stroke-dasharray="1e-30"/>)~"), drawnOrRefused},
        // 57 bytes: the sheet inside the sheet was read after the outer one was rewritten.
        {"a sheet inside a sheet with a dash too fine to draw",
         "<svg><style><style>*{stroke-dasharray:1e-9}</style></style></svg>", drawnOrRefused},
        {"a sheet inside a sheet, with shapes",
         svgOf("<style><style>.d{stroke-dasharray:1e-30}</style>.e{fill:red}</style>" + greenSquare + dashedLine +
               R"~( class="d"/>)~"),
         drawnOrRefused},
        // The look-up passes over the mask, which no <use> can draw, and finds the <use> itself.
        {"a <use> with the id of an earlier mask",
         xlink + R"~(<defs><mask id="a"><rect width="1" height="1"/></mask>)~"
                 R"~(</defs><use xlink:href="#a" id="a"/></svg>)~",
         refused},
        {"a <use> with the id of an earlier group",
         xlink + R"~(<g><g id="a"/></g><use xlink:href="#a" id="a"/></svg>)~", drawnOrRefused},
        {"a drawing a billionth of a unit wide", svgOf(R"~(<rect width="1e-9" height="100" fill="red"/>)~", ""),
         drawnOrRefused},
        // Found by the structure-aware generator: the drawing's box is inverted to a float.
        {"a drawing 1e-45 tall", svgOf(R"~(<rect width="9" height="9"/>)~", R"~(width="62" height="1e-45")~"),
         drawnOrRefused},
        {"a group flattened to 1e-40",
         svgOf(R"~(<rect width="9" height="9"/><g transform="scale(1,1e-40)">)~"
               R"~(<rect width="9" height="9"/></g>)~"),
         drawnOrRefused},
        // Found by the structure-aware generator: the text's transform applies about its place.
        {"text sheared 722 times beside other text",
         svgOf(R"~(<text><tspan>Orvel</tspan></text><text transform="matrix(2.85 0.85 722 1.96 446.70 806)">)~"
               R"~(<tspan>Orvel</tspan><tspan>Orvel</tspan></text>)~",
               ""),
         drawnOrRefused},
        // Found by the structure-aware generator: the picture's clip mapped back through the
        // text's inverse transform.
        {"text shrunk a billion times",
         R"~(<svg xmlns="http://www.w3.org/2000/svg"><g transform="scale(1e-9)"><g><g>)~"
         R"~(<g><text><tspan font-size="853"> WWWWWWWW </tspan> x</text></g><g><svg>)~"
         R"~(<ellipse transform="matrix(2.46 1.48 1e-45 2.77 46 239)skewY(1.83)" cy="944")~"
         R"~( rx="44" ry="205.10mm"/></svg></g></g></g></g><line x2="594.39" y2="25"/></svg>)~",
         drawnOrRefused},
        {"text scaled 700 times by tspans beside other text",
         svgOf(R"~(<text x="10" y="10">Orvel</text><text><tspan transform="scale(700)">Orvel</tspan>)~"
               R"~(<tspan transform="scale(700)">amp</tspan></text>)~",
               ""),
         drawnOrRefused},
        {"groups far apart around text scaled 700 times",
         svgOf(R"~(<g transform="translate(0,900000)"><rect width="1" height="1"/></g>)~"
               R"~(<g><text transform="scale(700)">O</text></g>)~",
               ""),
         drawnOrRefused},
        // Once refused by a cost budget; the helper's deadline bounds them now.
        {"200 large half-transparent circles", SvgHeavyDrawings::largeCircles(200), drawnOrRefused},
        {"a gradient of 10,000 stops filling 100 shapes", SvgHeavyDrawings::gradientStops(10000, 100), drawnOrRefused},
        // Found by the structure-aware generator: a transparent fill is painted all the same.
        {"3,000 open polylines of 150 points", SvgHeavyDrawings::openPolylines(3000, 150), drawnOrRefused},
        {"a reference every one of many elements looks up",
         svgOf(repeated(R"~(<rect width="1" height="1"/>)~", 8000) +
                   R"~(<linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient>)~",
               R"~(width="40" height="20" fill="url(#g)")~"),
         drawnOrRefused},
        {"many elements far down", svgOf(nested(250, repeated("<rect/>", 12000))), drawnOrRefused},
        {"many elements with a class and a long style sheet read after the first look-up",
         svgOf("<rect/><style>" + repeated(".b{fill:red}", 10000) + "</style>" +
               repeated(R"~(<rect class="a"/>)~", 2000)),
         drawnOrRefused},
        {"a style list naming a property over and over",
         svgOf(R"~(<rect width="10" height="10" style=")~" + repeated("xfill", 100000) + R"~("/>)~"), drawnOrRefused},
        // The checks once read a style value again for every occurrence of its name before it,
        // and every value from each ':' on to the same ';'.
        {"a style of 20,000 names before one value of 20,000 numbers",
         svgOf(R"~(<rect width="9" height="9" style=")~" + repeated("x ", 20000) + ":" + repeated("1 ", 20000) +
               R"~("/>)~"),
         drawnOrRefused},
        {"a style of 20,000 names each followed by a colon",
         svgOf(R"~(<rect width="9" height="9" style=")~" + repeated("x:", 20000) + repeated("1 ", 20000) + R"~("/>)~"),
         drawnOrRefused},
        {"a sheet of 20,000 dash pattern names before one long value",
         svgOf("<style>" + repeated("stroke-dasharray ", 20000) + ":5" + std::string(340000, ' ') + "</style>" +
               greenSquare),
         drawnOrRefused},
        // The geometry check once measured every path's outline, even one never drawn.
        {"a path of 100,000 curves (25,000 sanitized) 900,000 units wide in <defs>",
         svgOf("<defs><path d=\"M0 0" + repeated(" c0 9e5 9e5 9e5 9e5 0 c0 -9e5 -9e5 -9e5 -9e5 0", curvePairs) +
               "\"/></defs>" + greenSquare),
         drawnOrRefused},
        // Class rules made attributes: every text given its own fill-opacity once made every
        // answer be looked up again, the group's long style list among them.
        {"3,000 texts (1,000 sanitized) with a class in a group with a long style list",
         svgOf("<style>.c{fill:red}</style><g style=\"fill-opacity:0.5;" + std::string(1000000, ' ') + "\">" +
               repeated(R"~(<text class="c">a</text>)~", texts) + "</g>"),
         drawnOrRefused},
    };
    const SvgRenderProcess process;
    // A small view: what the framework does with the document matters here, not the picture's size.
    const SvgBackgroundReader::View view{480, 330, editorView().minAspect, editorView().maxAspect};
    for (const auto& c : cases)
    {
        const auto image = process.draw(c.svg.data(), c.svg.size(), view, testLimits(1)).image;
        if (c.outcome == refused)
        {
            EXPECT_FALSE(image.isValid()) << c.name;
        }
        if (image.isValid())
        {
            EXPECT_LE(image.getWidth(), BackgroundImageReader::maxSide) << c.name;
            EXPECT_LE(image.getHeight(), BackgroundImageReader::maxSide) << c.name;
        }
    }
}
#endif

// Text is decoded as a browser decodes it: UTF-8 unless the declaration names Windows-1252 or one
// of its subsets (as older drawing programs wrote), UTF-16 by its byte-order mark. Bytes that are
// not well-formed in that encoding never become text: the drawing is refused.
TEST(SvgBackgroundReader, TextIsDecodedAsABrowserDecodesItOrRefused)
{
    const auto withText = [](const std::string& declaration, const std::string& text)
    { return declaration + svgOf(greenSquare + R"~(<text x="2" y="15" font-size="12">)~" + text + "</text>"); };
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case
    {
        const char* name;
        std::string svg;
        std::string sameAs; // empty: refused
    };
    const Case cases[] = {
        {"ISO-8859-1 declared", withText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "caf\xe9"),
         withText(utf8, "caf\xc3\xa9")},
        {"windows-1252 declared, single-quoted",
         withText("<?xml version='1.0' encoding = 'windows-1252'?>\n", "\x80 \x93q\x94"),
         withText(utf8, "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d")},
        {"not UTF-8, nothing declared", withText("", "caf\xe9"), ""},
        {"not UTF-8, UTF-8 declared", withText(utf8, "caf\xe9"), ""},
        {"an overlong '<' the parser would read as a smuggled element",
         svgOf(greenSquare + "\xc0\xbcrect width=\"5\" height=\"5\" fill=\"red\"/>"), ""},
        {"a surrogate written in UTF-8", withText(utf8, "\xed\xa0\x80"), ""},
    };
    for (const auto& c : cases)
    {
        const auto image = SvgBackgroundReader::draw(c.svg.data(), c.svg.size());
        if (c.sameAs.empty())
        {
            EXPECT_FALSE(image.isValid()) << c.name;
            continue;
        }
        const auto expected = drawnUnchecked(c.sameAs);
        ASSERT_TRUE(expected.isValid()) << c.name;
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(firstDifference(image, expected), -1) << c.name;
    }
}

// A vector editor's export: thousands of paths, each with a class among thousands of rules in
// one sheet. The framework searched the whole sheet for every property of every path; the rules
// are now read into the paths' own attributes first. Small ones draw the framework's own pixels;
// one as large as a real 880 KB export (3,683 paths, 1,989 rules) draws through the helper at the
// editor's view within the shipped limits (it needs about a second of processor time: a tighter
// limit would make the outcome depend on how busy the machine is).
TEST(SvgBackgroundReader, VectorEditorExportsDrawAsTheFrameworkDrawsThem)
{
    for (const auto& svg :
         {SvgHeavyDrawings::vectorEditorExport(120, 100, 300, 200),
          SvgHeavyDrawings::twoClassExport(120, 100, 300, 200), SvgHeavyDrawings::lateSheetExport(60, 100, 300, 200)})
    {
        const auto image = SvgBackgroundReader::draw(svg.data(), svg.size());
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(firstDifference(image, drawnUnchecked(svg, 300, 200)), -1);
    }
    // Not where painting is many times slower than in the release build: under the sanitizers,
    // and under Wine, where each shape's edge table (as tall as the picture) is fresh memory.
#if !ORVEL_SANITIZED && !JUCE_WINDOWS
    const auto large = SvgHeavyDrawings::vectorEditorExport(3683, 1989);
    const auto drawn =
        SvgRenderProcess().draw(large.data(), large.size(), editorView(), SvgRenderProcess::shippedLimits);
    EXPECT_TRUE(drawn.image.isValid()) << drawn.why;
#endif
}

// A drawing is drawn where the editor shows it: framed by its viewport (what lies outside is cut
// away, as a browser cuts it), scaled to cover the largest window at twice its size, and cropped
// about its centre to what windows of every size show. Each drawing is a grey field with a black
// bar across its middle column and row, and a red one past its viewport.
TEST(SvgBackgroundReader, DrawingsArePlacedWhereTheEditorShowsThem)
{
    const auto drawing = [](int width, int height, const std::string& extra = {})
    {
        const auto w = std::to_string(width), h = std::to_string(height);
        const auto mx = std::to_string(width / 2), my = std::to_string(height / 2);
        return svgOf("<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#808080\"/><rect x=\"" + mx +
                         "\" width=\"1\" height=\"" + h + "\" fill=\"#000000\"/><rect y=\"" + my + "\" width=\"" + w +
                         "\" height=\"1\" fill=\"#000000\"/><rect x=\"" + w + "\" width=\"50\" height=\"" + h +
                         "\" fill=\"#ff0000\"/>" + extra,
                     "width=\"" + w + "\" height=\"" + h + "\"");
    };
    struct Case
    {
        const char* name;
        std::string svg;
        int width, height; // the picture
        int barX, barY;    // where the middle column and row land
    };
    // The view: 2640 x 1800; the windows' ratios 800 / 580 to 1320 / 900.
    const Case cases[] = {
        // 400 x 100 scaled 18 times to 7200 x 1800, 2640 of its width kept.
        {"wide", drawing(400, 100), 2640, 1800, 1320, 900},
        // 100 x 400 scaled 26.4 times to 2640 x 10560, 1914 of its height kept.
        {"tall", drawing(100, 400), 2640, 1914, 1320, 957},
        // 40 x 30 scaled 66 times to 2640 x 1980, 1914 of its height kept: drawn, not enlarged.
        {"small", drawing(40, 30), 2640, 1914, 1320, 957},
    };
    for (const auto& c : cases)
    {
        const auto image = SvgBackgroundReader::draw(c.svg.data(), c.svg.size(), editorView());
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(image.getWidth(), c.width) << c.name;
        EXPECT_EQ(image.getHeight(), c.height) << c.name;
        // Nothing of what lies past the viewport.
        for (int x = 0; x < image.getWidth(); x += 7)
            for (int y = 0; y < image.getHeight(); y += 7)
                ASSERT_NE(image.getPixelAt(x, y).getRed(), 255) << c.name << " at " << x << ", " << y;
        EXPECT_EQ(image.getPixelAt(c.barX + 3, 4), juce::Colour(0xff000000)) << c.name;
        EXPECT_EQ(image.getPixelAt(4, c.barY + 3), juce::Colour(0xff000000)) << c.name;
        EXPECT_EQ(image.getPixelAt(c.barX - 30, c.barY - 30), juce::Colour(0xff808080)) << c.name;
    }
    // At its own size, the viewport: 40 x 20, the red part cut away.
    const auto own = drawing(40, 20);
    const auto image = SvgBackgroundReader::draw(own.data(), own.size());
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 40);
    EXPECT_EQ(image.getHeight(), 20);
}
