#include "SvgTestSupport.h"
#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgRenderProcess.h"
#include "tests/editor/background/SvgHeavyDrawings.h"

#include <chrono>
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

// Each drawing once made the XML or SVG parser loop for ever, overflow the stack or compute
// out of the int range. Now it is refused, or drawn (within the cap) without the part at fault.
TEST(SvgBackgroundReader, FaultyDrawingsAreRefusedOrDrawnSafely)
{
    const std::string deep = nested(20000, "");
    const std::string doctype = R"~(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd")~";
    enum Outcome
    {
        refused,
        drawnAsWithout, // drawn exactly like the same drawing with `without` in place of `part`
    };
    struct Case
    {
        const char* name;
        std::string svg;
        Outcome outcome;
        std::string part{}, without{};
    };
    const auto entities = "<!DOCTYPE svg [\n<!ENTITY a \"x\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">\n]>\n";
    const Case cases[] = {
        {"entity definitions", entities + svgOf("<text>&b;</text>"), refused},
        {"entity in a public document type", doctype + " [\n<!ENTITY a \"x\">\n]>\n" + svgOf("<text>&a;</text>"),
         refused},
        {"undefined entity", svgOf("<text>&a;</text>"), refused},
        {"processing instruction then text", "<svg><?x?>b</svg>", refused},
        {"processing instruction in a group", svgOf("<g><?x?>b</g>" + greenSquare), refused},
        {"processing instruction after the declaration", R"~(<?xml version="1.0"?><?x a?>)~" + svgOf(greenSquare),
         refused},
        {"an overlong '<' the parser would read as a smuggled element",
         svgOf(greenSquare + "\xc0\xbcrect width=\"5\" height=\"5\" fill=\"red\"/>"), refused},
        {"bytes that are not UTF-8", svgOf("<text>caf\xe9</text>" + greenSquare), refused},
        {"a reference beyond U+10FFFF", svgOf("<text>&#x400000;</text>" + greenSquare), refused},
        {"a reference to NUL", svgOf("<text>a&#0;b</text>" + greenSquare), refused},
        {"20000 nested groups", svgOf(deep), refused},
        {"one level past the nesting limit", svgOf(nested(SvgBackgroundReader::maxNesting, greenSquare)), refused},
        {"height 1e38 inches", svgOf(greenSquare, R"~(width="40" height="1e38in")~"), refused},
        {"width not finite", svgOf(greenSquare, R"~(width="1e999" height="20")~"), refused},
        {"huge gradient coordinates",
         svgOf(
             R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x2="1e30"><stop offset="0" stop-color="red"/>)~"
             R"~(<stop offset="1" stop-color="blue"/></linearGradient><rect width="40" height="20" fill="url(#g)"/>)~"),
         refused},
        {"huge gradient transform",
         svgOf(
             R"~(<linearGradient id="g" gradientTransform="scale(1e30)"><stop offset="0" stop-color="red"/>)~"
             R"~(<stop offset="1" stop-color="blue"/></linearGradient><rect width="40" height="20" fill="url(#g)"/>)~"),
         refused},
        {"huge transform", svgOf(R"~(<g transform="scale(1e30)">)~" + greenSquare + "</g>"), refused},
        {"nested transforms multiplying",
         svgOf(repeated(R"~(<g transform="scale(100000)">)~", 6) + greenSquare + repeated("</g>", 6)), refused},
        {"transform list multiplying",
         svgOf(R"~(<g transform=")~" + repeated("scale(100000)", 6) + R"~(">)~" + greenSquare + "</g>"), refused},
        {"relative moves adding up", svgOf(R"~(<path d="M0 0)~" + repeated(" l1e6 0", 3000) + R"~(" stroke="red"/>)~"),
         refused},
        {"huge stroke width", svgOf(R"~(<path d="M0 0 L10 10" stroke="red" stroke-width="1e30"/>)~"), refused},
        {"uses naming each other", svgOf(R"~(<use id="a" xlink:href="#b"/><use id="b" xlink:href="#a"/>)~"), refused},
        {"clip path clipped by itself",
         svgOf(R"~(<clipPath id="c"><g><rect clip-path="url(#c)" width="5" height="5"/></g></clipPath>)~"
               R"~(<rect clip-path="url(#c)" width="10" height="10" fill="#00ff00"/>)~"),
         drawnAsWithout, R"~(<rect clip-path="url(#c)" width="5")~", R"~(<rect width="5")~"},
        {"tiny dash", svgOf(greenSquare + dashedLine + R"~( stroke-dasharray="1e-30"/>)~"), drawnAsWithout,
         R"~( stroke-dasharray="1e-30")~", ""},
        {"tiny dash in a style", svgOf(greenSquare + dashedLine + R"~( style="stroke-dasharray:1e-30;opacity:1"/>)~"),
         drawnAsWithout, "stroke-dasharray:1e-30;", ""},
        {"tiny dash in a style sheet",
         svgOf("<style>.d{stroke-dasharray:1e-30}</style>" + greenSquare + dashedLine + R"~( class="d"/>)~"),
         drawnAsWithout, "stroke-dasharray:1e-30", ""},
        {"tiny dash inherited", svgOf(R"~(<g stroke-dasharray="1e-30">)~" + greenSquare + dashedLine + "/></g>"),
         drawnAsWithout, R"~( stroke-dasharray="1e-30")~", ""},
        {"negative dashes", svgOf(greenSquare + dashedLine + R"~( stroke-dasharray="-1 -1"/>)~"), drawnAsWithout,
         R"~( stroke-dasharray="-1 -1")~", ""},
        {"dash not finite", svgOf(greenSquare + dashedLine + R"~( stroke-dasharray="4 3e38in"/>)~"), drawnAsWithout,
         R"~( stroke-dasharray="4 3e38in")~", ""},
        {"dashes too fine for a long outline",
         svgOf(greenSquare + R"~(<path d="M0 10)~" + repeated(" L40 10 L0 10", 1000) +
               R"~(" stroke="#0000ff" stroke-dasharray="0.02"/>)~"),
         drawnAsWithout, R"~( stroke-dasharray="0.02")~", ""},
    };
    DrawingWatchdog watchdog(1000ms);
    for (const auto& c : cases)
    {
        const auto image = watchdog.draw(c.svg, c.name);
        if (c.outcome == refused)
        {
            EXPECT_FALSE(image.isValid()) << c.name;
            continue;
        }
        auto plain = c.svg;
        const auto at = plain.find(c.part);
        ASSERT_NE(at, std::string::npos) << c.name;
        plain.replace(at, c.part.size(), c.without);
        const auto expected = drawnUnchecked(plain);
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(firstDifference(image, expected), -1) << c.name;
    }
}

// Drawings as drawing programs write them come out pixel for pixel as they did before the checks.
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
               R"~(width="10mm" height="20" viewBox="0 0 40 20" preserveAspectRatio="xMidYMid meet")~")},
        {"nested drawing", svgOf(R"~(<svg x="10" width="20" height="10" viewBox="0 0 2 1" preserveAspectRatio="none">)~"
                                 R"~(<rect width="1" height="1" fill="red"/></svg>)~" +
                                 greenSquare)},
        {"arcs", svgOf(R"~(<path d="M5 10 A5 5 0 1 1 15 10 a5 3 20 0 0 10 0 Z" fill="orange" stroke="black"/>)~")},
        {"nesting at the limit", svgOf(nested(SvgBackgroundReader::maxNesting - 1, greenSquare))},
        {"byte-order mark", "\xef\xbb\xbf" + svgOf(greenSquare)},
    };
    DrawingWatchdog watchdog(2000ms);
    for (const auto& c : cases)
    {
        const auto image = watchdog.draw(c.svg, c.name);
        const auto expected = drawnUnchecked(c.svg);
        ASSERT_TRUE(expected.isValid()) << c.name;
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(firstDifference(image, expected), -1) << c.name;
    }
}

// Small valid drawings damaged at random: each comes back at once, refused or within the cap.
// Runs in the sanitizer build and under Wine too, where a fault shows as a report or a crash.
TEST(SvgBackgroundReader, DamagedDrawingsComeBackAtOnceWithinTheCap)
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
    const int cases = 3000;
    DrawingWatchdog watchdog(1000ms);
    std::chrono::microseconds slowest{};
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
        const auto name = "damaged drawing " + std::to_string(i);
        const auto image = watchdog.draw(svg, name.c_str());
        slowest = std::max(slowest, watchdog.lastTime());
        if (image.isValid())
        {
            ++drawn;
            EXPECT_LE(image.getWidth(), BackgroundImageReader::maxSide) << i;
            EXPECT_LE(image.getHeight(), BackgroundImageReader::maxSide) << i;
        }
    }
    std::printf("%d damaged drawings, %d drawn, slowest %.1f ms\n", cases, drawn,
                static_cast<double>(slowest.count()) / 1000);
}

// Drawings whose whole document, not one part of it, once crashed the framework, overflowed its
// integer geometry or held the message thread for seconds, drawn as the editor draws them (by the
// helper): each comes back within the deadline and a second, refused, or drawn within the cap.
TEST(SvgBackgroundReader, WholeDocumentFaultsComeBackWithinTheDeadline)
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
         xlink + R"~(<g><g id="a"/></g><use xlink:href="#a" id="a"/></svg>)~", refused},
        {"a drawing a billionth of a unit wide", svgOf(R"~(<rect width="1e-9" height="100" fill="red"/>)~", ""),
         refused},
        // Found by the structure-aware generator: the drawing's box is inverted to a float.
        {"a drawing 1e-45 tall", svgOf(R"~(<rect width="9" height="9"/>)~", R"~(width="62" height="1e-45")~"), refused},
        {"a group flattened to 1e-40",
         svgOf(R"~(<rect width="9" height="9"/><g transform="scale(1,1e-40)">)~"
               R"~(<rect width="9" height="9"/></g>)~"),
         refused},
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
         svgOf(R"~(<rect width="9" height="9" style=")~" + repeated("x:", 20000) + repeated("1 ", 20000) +
               R"~("/>)~"),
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
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto image = process.draw(c.svg.data(), c.svg.size(), SvgRenderProcess::shippedDeadlineMs).image;
        EXPECT_LE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(SvgRenderProcess::shippedDeadlineMs + 1000))
            << c.name;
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

// A vector editor's export: thousands of paths, each with a class among thousands of rules in
// one sheet. The framework searched the whole sheet for every property of every path; the rules
// are now read into the paths' own attributes first. Small ones draw the framework's own pixels;
// one as large as a real 880 KB export (3,683 paths, 1,989 rules) draws within a second.
TEST(SvgBackgroundReader, VectorEditorExportsDrawAsTheFrameworkDrawsThem)
{
    DrawingWatchdog watchdog(1000ms);
    for (const auto& svg :
         {SvgHeavyDrawings::vectorEditorExport(120, 100, 300, 200), SvgHeavyDrawings::twoClassExport(120, 100, 300, 200),
          SvgHeavyDrawings::lateSheetExport(60, 100, 300, 200)})
    {
        const auto image = watchdog.draw(svg, "small export");
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(firstDifference(image, drawnUnchecked(svg)), -1);
    }
    // Not where painting is many times slower than in the release build: under the sanitizers,
    // and under Wine, where each shape's edge table (as tall as the picture) is fresh memory.
#if !ORVEL_SANITIZED && !JUCE_WINDOWS
    const auto large = SvgHeavyDrawings::vectorEditorExport(3683, 1989);
    EXPECT_TRUE(watchdog.draw(large, "export of 3,683 paths and 1,989 rules").isValid());
#endif
}
