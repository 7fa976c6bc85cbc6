/*
 * Checks SvgStyleResolver::resolveClasses, which turns the class rules of a drawing's style sheets
 * into a new tree without classes, against the framework's own drawing. Each resolved drawing must
 * give the same pixels as its original when both are drawn within their bounds, and a drawing the
 * resolver declines must come back as null. Hand-written cases cover selector lists, letter case,
 * empty values, inheritance through groups, gradient stops, and sheets placed late or nested. A
 * seeded generator then builds random sheets and shapes and predicts for each one whether it
 * should be resolved or left alone.
 */
#include "editor/background/SvgStyleResolver.h"

#include "SvgTestSupport.h"
#include "editor/background/SvgTree.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace svgtest;

// GCC 12 warns falsely about overlapping copies in "literal" + std::string at -O2 (its bug 105329);
// the drawings below are built that way throughout.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace
{
// Reports whether any element that SvgTree lists under the root still carries a class attribute.
bool anyClass(const juce::XmlElement& root)
{
    // The const_cast is needed because SvgTree's constructor takes a non-const element.
    const SvgTree tree(const_cast<juce::XmlElement&>(root));
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].element->hasAttribute("class"))
            return true;
    return false;
}

enum class Expect
{
    resolved,
    leftAlone
};

// Resolves `svg` and checks the outcome: the framework draws the resolved drawing exactly as it
// draws the original, and no class is left in it.
void checkResolution(const std::string& svg, Expect expect, const std::string& name)
{
    // The string is read as UTF-8 with its explicit size, so the parse does not depend on a
    // terminating zero.
    const auto original = juce::XmlDocument::parse(juce::String::fromUTF8(svg.data(), static_cast<int>(svg.size())));
    ASSERT_NE(original, nullptr) << name;
    const SvgTree tree(*original);
    // A null result means the resolver declined the drawing, which is exactly what
    // Expect::leftAlone asks for.
    const auto resolved = SvgStyleResolver::resolveClasses(*original, tree);
    if (expect == Expect::leftAlone)
    {
        EXPECT_EQ(resolved, nullptr) << name;
        return;
    }
    ASSERT_NE(resolved, nullptr) << name;
    EXPECT_FALSE(anyClass(*resolved)) << name;
    // firstDifference gives -1 only when the sizes and every pixel match, and 0 when the sizes
    // differ; the failing drawing's text is printed so it can be reproduced.
    EXPECT_EQ(firstDifference(drawnWithinItsBounds(*resolved), drawnWithinItsBounds(*original)), -1) << name << "\n"
                                                                                                     << svg;
}

// Small drawings with a random sheet of class rules (selector lists, compound and descendant
// selectors, letter case, empty values, rules lacking a property, defaults) and random classes.
class SheetDrawings
{
public:
    explicit SheetDrawings(unsigned seed) : random(seed) {}

    // The flag is reset here because classAttribute sets it whenever it writes a class, and
    // `expect` is derived from it at the end.
    std::string next(Expect& expect)
    {
        anyClass = false;
        std::string sheet;
        // Builds 1 to 6 rules of 1 to 3 declarations each; 25% get a second selector as a list,
        // and 20% get a space before the brace.
        for (int n = 1 + pick(6); n > 0; --n)
        {
            sheet += selector();
            if (chance(25))
                sheet += ", " + selector();
            sheet += chance(20) ? " {" : "{";
            for (int d = 1 + pick(3); d > 0; --d)
                sheet += declaration();
            sheet += "}\n";
        }
        // A late sheet follows a first rect, so it is not read before the first look-up, and the
        // drawing must be left alone.
        const bool late = chance(15);
        // A sheet in <defs> is only placed there when it is not late.
        const bool inDefs = chance(30);
        // The gradient's stops can carry classes too, so stop-color and stop-opacity rules get
        // something to match.
        std::string body = R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="#f00")~" + classAttribute() +
                           R"~(/><stop offset="1")~" + classAttribute() + R"~(/></linearGradient>)~";
        body += inDefs && !late ? "<style>" + sheet + "</style></defs>" : std::string("</defs>");
        std::string shapes;
        for (int n = 2 + pick(5); n > 0; --n)
            shapes += element(0);
        if (late)
            body += "<rect width=\"1\" height=\"1\"/><style>" + sheet + "</style>" + shapes;
        else
            body += (inDefs ? std::string() : "<style>" + sheet + "</style>") + shapes;
        // Any class attribute counts, even class="". For example, with inDefs true, late false and
        // one rect with class="a", the drawing is expected to be resolved; the same drawing with
        // no class anywhere is expected to be left alone.
        expect = late || !anyClass ? Expect::leftAlone : Expect::resolved;
        return svgOf(body, R"~(width="60" height="40")~");
    }

private:
    // Returns a value in [0, n) from the seeded generator.
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string className()
    {
        // "A" tests letter case against "a", and "b-c" tests a hyphen inside a name.
        static const char* const names[] = {"a", "b", "A", "ab", "a1", "b-c"};
        return names[pick(6)];
    }
    std::string selector()
    {
        // Cases 0 to 3 come up once in eight each, so half of the selectors are a plain ".name".
        switch (pick(8))
        {
        case 0:
            return "." + className() + "." + className();
        case 1:
            return "g ." + className();
        case 2:
            return "rect." + className();
        case 3:
            return "." + className() + ":hover";
        default:
            return "." + className();
        }
    }
    std::string declaration()
    {
        static const char* const declarations[] = {"fill:#ff0000;",
                                                   "fill:#0000ff;",
                                                   "fill:none;",
                                                   "fill:url(#g);",
                                                   "fill:;",
                                                   "stroke:#00ff00;",
                                                   "stroke:none;",
                                                   "stroke-width:0;",
                                                   "stroke-width:3;",
                                                   "opacity:0.5;",
                                                   "fill-opacity:0.3;",
                                                   "display:none;",
                                                   "display:inline;",
                                                   "font-size:25;",
                                                   "stop-color:#ff00ff;",
                                                   "stop-opacity:0.2;",
                                                   "stroke-opacity:0.4;",
                                                   "fill-rule:evenodd;",
                                                   "fill:inherit;",
                                                   "stroke-linejoin:round;"};
        // The 20 here must match the length of the array above.
        return declarations[pick(20)];
    }
    std::string classAttribute()
    {
        // 40% of elements get no class; every other outcome, including class="", counts as having
        // a class.
        if (chance(40))
            return {};
        anyClass = true;
        if (chance(10))
            return R"~( class="a b")~";
        if (chance(5))
            return R"~( class="")~";
        return " class=\"" + className() + "\"";
    }
    std::string own()
    {
        std::string a = classAttribute();
        if (chance(15))
            a += chance(50) ? R"~( style="fill:#00ffff")~" : R"~( style="")~";
        if (chance(15))
            a += R"~( fill-opacity="0.6")~";
        if (chance(10))
            a += R"~( stroke-width="2")~";
        return a;
    }
    std::string element(int depth)
    {
        const auto x = std::to_string(pick(50)), y = std::to_string(pick(30));
        // Below depth 2, choices 3 and 4 make a group; at depth 2 only rect, circle and text are
        // chosen, so groups nest at most two levels deep.
        switch (depth < 2 ? pick(5) : pick(3))
        {
        case 0:
            return "<rect x=\"" + x + "\" y=\"" + y + "\" width=\"12\" height=\"9\"" + own() + "/>";
        case 1:
            return "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"6\"" + own() + "/>";
        case 2:
            // The text and its tspan each get their own attributes, so classes can apply at both
            // levels.
            return "<text x=\"" + x + "\" y=\"" + y + "\"" + own() + ">Ab<tspan" + own() + ">cd</tspan></text>";
        default:
        {
            std::string group = "<g" + own() + ">";
            for (int n = 1 + pick(3); n > 0; --n)
                group += element(depth + 1);
            return group + "</g>";
        }
        }
    }

    // The fixed seed repeats the same sequence on every run, so a failing case can be found again
    // by its index.
    std::mt19937 random;
    bool anyClass = false;
};
} // namespace

// Class rules read into attributes draw exactly what the framework draws from the sheet, for
// each quirk of its reading; a drawing whose sheets are not all read before its first look-up
// is left as it is.
TEST(SvgStyleResolver, ResolvedDrawingsDrawAsTheFrameworkReadsTheirSheets)
{
    struct Case
    {
        const char* name;
        std::string svg;
        Expect expect;
    };
    // Shared by most cases: class "a" on a rect and "b" on a circle, so rules for either class
    // have something to match.
    const std::string shapes = R"~(<rect width="20" height="10" class="a"/><circle cx="30" cy="10" r="8" class="b"/>)~";
    // The last four cases must be left alone: a sheet after the first shape, a sheet inside a
    // group, a sheet nested in a sheet, and a sheet with no class to apply it to.
    const Case cases[] = {
        {"one rule each", svgOf("<style>.a{fill:#ff0000}.b{fill:#0000ff;stroke:#000;stroke-width:3}</style>" + shapes),
         Expect::resolved},
        // With a default (stroke-width "1") the first rule that lacks the property ends the look-up.
        {"the first rule lacks stroke-width", svgOf("<style>.b{stroke:#00ff00}.b{stroke-width:6}</style>" + shapes),
         Expect::resolved},
        {"a selector list, letter case", svgOf("<style>.x, .B{fill:#00ff00} .A {fill:#ff00ff}</style>" + shapes),
         Expect::resolved},
        {"an empty value and a later rule", svgOf("<style>.a{fill:}.a{fill:#123456}</style>" + shapes),
         Expect::resolved},
        {"a class on a group, a child's own style",
         svgOf(R"~(<style>.a{fill:#ff0000;opacity:0.5}</style><g class="a"><rect width="9" height="9"/>)~"
               R"~(<rect x="10" width="9" height="9" style="stroke:#000"/></g>)~"),
         Expect::resolved},
        {"text sizes and opacity through a group",
         svgOf(R"~(<style>.t{font-size:30}.f{fill:#ff0000}</style><g fill-opacity="0.4"><g class="f">)~"
               R"~(<text x="2" y="30" class="t">Ab</text></g></g>)~"),
         Expect::resolved},
        {"stops and a gradient fill",
         svgOf(R"~(<style>.s{stop-color:#00ff00;stop-opacity:0.5}.g{fill:url(#l)}</style><linearGradient id="l">)~"
               R"~(<stop offset="0" class="s"/><stop offset="1" stop-color="#0000ff"/></linearGradient>)~"
               R"~(<rect width="40" height="20" class="g"/>)~"),
         Expect::resolved},
        {"hidden through a class", svgOf("<style>.a{display:none}</style>" + shapes), Expect::resolved},
        {"sheets in <defs> and at the root, the later first",
         svgOf("<defs><style>.a{fill:#ff0000}</style></defs><style>.a{fill:#0000ff}</style>" + shapes),
         Expect::resolved},
        {"two classes read as one name",
         svgOf(R"~(<style>.a{fill:#ff0000}</style><rect width="9" height="9" class="a b"/>)~"), Expect::resolved},
        {"a sheet after the first shape",
         svgOf(R"~(<rect width="3" height="3"/><style>.a{fill:#ff0000}</style>)~" + shapes), Expect::leftAlone},
        {"a sheet inside a group", svgOf("<g><style>.a{fill:#ff0000}</style></g>" + shapes), Expect::leftAlone},
        {"a sheet inside a sheet", svgOf("<style>.a{fill:#ff0000}<style>.b{fill:#00ff00}</style></style>" + shapes),
         Expect::leftAlone},
        {"no class at all", svgOf("<style>.a{fill:#ff0000}</style><rect width=\"9\" height=\"9\"/>"),
         Expect::leftAlone},
    };
    for (const auto& c : cases)
        checkResolution(c.svg, c.expect, c.name);
}

TEST(SvgStyleResolver, RandomSheetsResolveToTheFrameworksPixels)
{
    SheetDrawings drawings(20261217);
#if ORVEL_SANITIZED
    const int cases = 100; // each is drawn twice, at a tenth of the speed
#else
    const int cases = 300;
#endif
    for (int i = 0; i < cases; ++i)
    {
        // The value is only a placeholder; next always overwrites it.
        Expect expect{};
        const auto svg = drawings.next(expect);
        checkResolution(svg, expect, "random sheet " + std::to_string(i));
    }
}
