/*
 * Builds SVG test drawings as text, each public function appending many copies of one element, or
 * many pieces of one path, after a header sized to the drawing. exportWith writes the
 * vector-editor-style drawings: a class style sheet followed by grouped blob paths, each naming
 * one or two of its classes. Random coordinates come from Sequence, a fresh copy of which starts
 * at state 12345 in each function that uses one, so repeated calls with the same arguments give
 * the same text.
 */
#include "SvgHeavyDrawings.h"

#include <algorithm>
#include <cstdio>

namespace SvgHeavyDrawings
{
namespace
{
std::string header(int width, int height)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">";
}

// A deterministic pseudo-random sequence, the same on every platform.
struct Sequence
{
    unsigned state = 12345;
    int next(int range)
    {
        // Unsigned arithmetic wraps modulo 2^32. The shift drops the low bits, whose cycles are
        // short, before the modulo. range must be at least 1.
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<unsigned>(range));
    }
};

std::string colour(int i)
{
    char text[8];
    // Multiplying by an odd constant spreads neighbouring indices far apart, and the mask keeps 24
    // bits for six hex digits; "#" plus six digits plus the terminator fills text[8] exactly.
    // Example: i = 1 gives 0x9E3779B1, masked to "#3779B1".
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(i * 2654435761u) & 0xffffffu);
    return text;
}

// A closed blob of `curves` cubic pieces around (x, y), as a vector editor writes them.
std::string blob(Sequence& random, int x, int y, int curves)
{
    // The start point gets one random decimal digit after each coordinate, such as "M12.3,45.6".
    std::string d = "M" + std::to_string(x) + "." + std::to_string(random.next(10)) + "," + std::to_string(y) + "." +
                    std::to_string(random.next(10));
    // Six numbers a curve, each appended on its own (GCC 12 warns wrongly about literal + string).
    const auto number = [&random](bool negative)
    {
        // Signed numbers run from -9 to 9 and unsigned ones from 0 to 8. The fraction, 0 to 99, is
        // appended unpadded.
        std::string text = negative ? std::to_string(random.next(19) - 9) : std::to_string(random.next(9));
        text += '.';
        text += std::to_string(random.next(100));
        return text;
    };
    for (int i = 0; i < curves; ++i)
    {
        d += 'c';
        for (int k = 0; k < 6; ++k)
        {
            // The second number is always unsigned but prefixed with "-", so each curve begins
            // like "c3.4,-5.67,-2.1,…".
            if (k > 0)
                d += k == 1 ? ",-" : ",";
            d += number(k >= 2);
        }
    }
    return d + "z";
}

std::string exportWith(int paths, int rules, int width, int height, bool twoClasses, bool late)
{
    const auto w = std::to_string(width), h = std::to_string(height);
    Sequence random;
    std::string svg = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<!-- Generator: a vector editor, SVG Export Plug-In . SVG Version: 6.00 Build 0)  -->\n"
                      "<svg version=\"1.1\" id=\"Layer_1\" xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" x=\"0px\" y=\"0px\"\n\t width=\"" +
                      w + "px\" height=\"" + h + "px\" viewBox=\"0 0 " + w + " " + h +
                      "\" style=\"enable-background:new 0 0 " + w + " " + h + ";\" xml:space=\"preserve\">\n";
    // The filler path before the sheet is what lateSheetExport relies on.
    if (late)
        svg += "<path d=\"M0,0h1v1z\"/>";
    svg += "<style type=\"text/css\">\n";
    for (int r = 0; r < rules; ++r)
    {
        svg += "\t.st" + std::to_string(r) + "{fill:" + colour(r) + ";";
        // Rules 3, 10, 17 and so on get a stroke; rules 5, 16, 27 and so on get an opacity.
        if (r % 7 == 3)
            svg += "stroke:" + colour(r + 1) + ";stroke-width:0.75;stroke-miterlimit:10;";
        if (r % 11 == 5)
            svg += "opacity:0.6;";
        svg += "}\n";
    }
    svg += "</style>\n<g>\n";
    for (int p = 0; p < paths; ++p)
    {
        // Every 400 paths close the group and open a new one, so no single group holds all the
        // paths.
        if (p > 0 && p % 400 == 0)
            svg += "</g>\n<g>\n";
        // Multiplying by 7919 scatters neighbouring paths across the rules. Example: p = 1 with 50
        // rules gives st19. With no rules, every path names st0.
        const int rule = rules > 0 ? (p * 7919) % rules : 0;
        std::string classes = "st" + std::to_string(rule);
        if (twoClasses)
            classes += " st" + std::to_string((rule + 1) % rules);
        svg += "\t<path class=\"";
        svg += classes;
        svg += "\" d=\"";
        // The blob's start is kept 20 pixels from the right and bottom edges. std::max keeps the
        // range at least 1 on canvases 20 pixels or smaller.
        svg += blob(random, random.next(std::max(1, width - 20)), random.next(std::max(1, height - 20)), 8);
        svg += "\"/>\n";
    }
    return svg + "</g>\n</svg>\n";
}
} // namespace

std::string siblingGroups(int n)
{
    std::string svg = header(100, 100) + "<rect width=\"100\" height=\"100\" fill=\"#336699\"/>";
    // Reserves four bytes for each "<g/>" plus room for the closing "</svg>", so the loop never
    // reallocates.
    svg.reserve(svg.size() + 4 * static_cast<size_t>(n) + 8);
    for (int i = 0; i < n; ++i)
        svg += "<g/>";
    return svg + "</svg>";
}

std::string translucentSquares(int n, int side)
{
    std::string svg = header(side, side);
    const auto s = std::to_string(side);
    for (int i = 0; i < n; ++i)
        svg += "<rect width=\"" + s + "\" height=\"" + s + "\" fill=\"" + colour(i) + "\" fill-opacity=\"0.5\"/>";
    return svg + "</svg>";
}

std::string openPolylines(int n, int points)
{
    Sequence random;
    std::string svg = header(1000, 1000);
    for (int i = 0; i < n; ++i)
    {
        svg += "<polyline points=\"";
        for (int p = 0; p < points; ++p)
        {
            svg += std::to_string(random.next(1000));
            svg += ',';
            svg += std::to_string(random.next(1000));
            svg += ' ';
        }
        svg += "\"/>";
    }
    return svg + "</svg>";
}

std::string largeCircles(int n, int side)
{
    std::string svg = header(side, side);
    // The radius stays 1/64 of the side short of half. Example: for 8192 the centre is 4096 and
    // the radius is 3968.
    const auto half = std::to_string(side / 2), radius = std::to_string(side / 2 - side / 64);
    for (int i = 0; i < n; ++i)
        svg += "<circle cx=\"" + half + "\" cy=\"" + half + "\" r=\"" + radius + "\" fill=\"" + colour(i) +
               "\" fill-opacity=\"0.5\"/>";
    return svg + "</svg>";
}

std::string gradientStops(int stops, int users)
{
    std::string svg = header(100, 100) + "<defs><linearGradient id=\"g\">";
    for (int i = 0; i < stops; ++i)
        svg += "<stop offset=\"" + std::to_string(static_cast<double>(i) / stops) + "\" stop-color=\"" + colour(i) +
               "\"/>";
    svg += "</linearGradient></defs>";
    for (int i = 0; i < users; ++i)
        svg += "<rect x=\"" + std::to_string(i % 10 * 10) + "\" y=\"" + std::to_string(i / 10 % 10 * 10) +
               "\" width=\"10\" height=\"10\" fill=\"url(#g)\"/>";
    return svg + "</svg>";
}

std::string vectorEditorExport(int paths, int rules, int width, int height)
{
    return exportWith(paths, rules, width, height, false, false);
}

std::string twoClassExport(int paths, int rules, int width, int height)
{
    return exportWith(paths, rules, width, height, true, false);
}

std::string lateSheetExport(int paths, int rules, int width, int height)
{
    return exportWith(paths, rules, width, height, false, true);
}

std::string zigzagInOneRow(int lines, int width, int height)
{
    // The path reaches from top to bottom, so its edge table is as tall as the picture.
    const auto row = std::to_string(height / 2);
    // The path goes down to the bottom, then back to the row. Each later line alternates between
    // (width, row.9) and (0, row). Example: height 16 gives across " L4096 8.9" and back " L0 8".
    std::string across = " L", back = " L0 ", d = "M0 0 L0 ";
    across += std::to_string(width);
    across += " ";
    across += row;
    across += ".9";
    back += row;
    d += std::to_string(height);
    d += back;
    for (int i = 0; i < lines; ++i)
        d += i % 2 == 0 ? across : back;
    return header(width, height) + "<path d=\"" + d + "\"/></svg>";
}

std::string shallowTriangles(int n)
{
    std::string out = header(4096, 8192);
    for (int i = 0; i < n; ++i)
        out += R"~(<path d="M0 0 L4096 0.9 L0 8192 Z" fill="#336699" fill-opacity="0.5"/>)~";
    return out + "</svg>";
}

std::string gradientTriangles(int n)
{
    std::string out = header(8192, 8192) +
                      R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/>)~"
                      R"~(<stop offset="1" stop-color="blue" stop-opacity="0.5"/></linearGradient></defs>)~";
    for (int i = 0; i < n; ++i)
        out += "<path d=\"M0 0 L8192 " + std::to_string(8191 - i) + " L0 8192 Z\" fill=\"url(#g)\"/>";
    return out + "</svg>";
}

std::string arcs(int n)
{
    std::string d = "M10 10";
    d.reserve(static_cast<size_t>(n) * 13 + 8);
    for (int i = 0; i < n; ++i)
        d += (i % 2 == 0 ? "A9 9 0 1 1 90 10" : "A9 9 0 1 1 10 10");
    return header(8192, 100) + "<path d=\"" + d + "\" stroke=\"black\" fill=\"none\"/></svg>";
}

std::string roundJoinedSteps(int n)
{
    std::string d = "M0 50";
    for (int i = 0; i < n; ++i)
        d += (i % 2 == 0 ? " l0.1 5" : " l0.1 -5");
    return header(8192, 100) + "<path d=\"" + d +
           "\" stroke=\"black\" stroke-width=\"9\" stroke-linejoin=\"round\" fill=\"none\"/></svg>";
}
} // namespace SvgHeavyDrawings
