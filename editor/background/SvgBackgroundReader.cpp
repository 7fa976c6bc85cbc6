#include "editor/background/SvgBackgroundReader.h"

#include "editor/background/BackgroundImageReader.h"
#include "processor/files/XmlTextScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace SvgBackgroundReader
{
namespace
{
//==============================================================================
// The text check: one linear pass over the UTF-8 text the XML parser will see.

bool isPlainText(const char* text, std::size_t length) noexcept
{
    XmlTextScanner in(text, length);
    in.skipSpace();
    if (in.startsWith("<?xml"))
        if (!in.skipPast("?>"))
            return false;

    // Nowhere else, not even inside a value or comment: should the parser's reading of the
    // structure ever part from this scan's, these still cannot reach it.
    for (const auto* never : {"<?", "<!ENTITY"})
    {
        XmlTextScanner rest = in;
        if (rest.skipPast(never))
            return false;
    }

    bool documentType = false;
    for (;;)
    {
        in.skipSpace();
        if (in.startsWith("<!--"))
        {
            in.advance(4);
            if (!in.skipPast("-->"))
                return false;
        }
        else if (in.startsWith("<!DOCTYPE") && !documentType)
        {
            documentType = true;
            if (!in.readDocumentType())
                return false;
        }
        else
            break;
    }

    return in.readRootElement(maxNesting);
}

//==============================================================================
// Numbers as the SVG parser reads them.

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool isLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The parser's own factor for a length whose text ends in these two letters.
double unitFactor(const std::string& text, std::size_t begin, std::size_t end) noexcept
{
    if (end - begin <= 2)
        return 1.0;
    const char a = text[end - 2], b = text[end - 1];
    if (a == 'i' && b == 'n')
        return 96.0;
    if (a == 'm' && b == 'm')
        return 96.0 / 25.4;
    if (a == 'c' && b == 'm')
        return 96.0 / 2.54;
    if (a == 'p' && b == 'c')
        return 15.0;
    return 1.0;
}

struct Number
{
    double value = 0;     // signed, without units; may be infinite
    double factor = 1;    // of its unit letters
    bool percent = false; // followed by '%'
};

// Reads one number as the parser's list reader does (after spaces and commas): a sign, digits,
// a fraction, an exponent only when a digit or sign follows the 'e', then unit letters (letters
// alone read as 0). Advances past it and returns true, or returns false at anything else.
bool readNumber(const std::string& text, std::size_t& i, Number& number)
{
    const auto n = text.size();
    while (i < n && (XmlTextScanner::isSpace(text[i]) || text[i] == ','))
        ++i;
    const auto start = i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double mantissa = 0;
    int exponent = 0, digits = 0;
    while (i < n && isDigit(text[i]))
    {
        if (digits++ < 18)
            mantissa = mantissa * 10 + (text[i] - '0');
        else
            ++exponent;
        ++i;
    }
    if (i < n && text[i] == '.')
    {
        ++i;
        while (i < n && isDigit(text[i]))
        {
            if (digits++ < 18)
            {
                mantissa = mantissa * 10 + (text[i] - '0');
                --exponent;
            }
            ++i;
        }
    }
    if (i + 1 < n && (text[i] == 'e' || text[i] == 'E') &&
        (isDigit(text[i + 1]) || text[i + 1] == '-' || text[i + 1] == '+'))
    {
        const bool negativeExponent = text[i + 1] == '-';
        i += isDigit(text[i + 1]) ? 1 : 2;
        int e = 0;
        while (i < n && isDigit(text[i]))
        {
            e = std::min(e * 10 + (text[i] - '0'), 100000);
            ++i;
        }
        exponent += negativeExponent ? -e : e;
    }
    while (i < n && isLetter(text[i]))
        ++i;
    if (i == start)
        return false;
    number.value = mantissa == 0 ? 0.0 : (negative ? -mantissa : mantissa) * std::pow(10.0, exponent);
    number.factor = unitFactor(text, start, i);
    number.percent = i < n && text[i] == '%';
    while (i < n && (XmlTextScanner::isSpace(text[i]) || text[i] == ','))
        ++i;
    return true;
}

bool startsNumber(const std::string& text, std::size_t i) noexcept
{
    const auto c = text[i];
    const auto next = i + 1 < text.size() ? text[i + 1] : '\0';
    return isDigit(c) || (c == '.' && isDigit(next)) || ((c == '-' || c == '+') && (isDigit(next) || next == '.'));
}

// Largest size any number in the text can stand for: its value with its own unit, with the unit
// the whole text ends in, and as a percentage of the viewport. Infinite when one is not finite.
double largestLength(const juce::String& value, double viewport)
{
    const auto text = value.trim().toStdString();
    const double wholeFactor = unitFactor(text, 0, text.size());
    const bool wholePercent = !text.empty() && text.back() == '%';
    double largest = 0;
    for (std::size_t i = 0; i < text.size();)
    {
        Number number;
        if (!startsNumber(text, i) || !readNumber(text, i, number))
        {
            ++i;
            continue;
        }
        auto size = std::abs(number.value) * std::max({1.0, number.factor, wholeFactor});
        if (number.percent || wholePercent)
            size = std::max(size, std::abs(number.value) * 0.01 * viewport);
        if (!std::isfinite(size))
            return HUGE_VAL;
        largest = std::max(largest, size);
    }
    return largest;
}

// The numbers of a list as the parser reads them (viewBox, stroke-dasharray): in drawing units,
// stopping at the first text that is no number.
std::vector<double> listNumbers(const juce::String& value, std::size_t most)
{
    const auto text = value.toStdString();
    std::vector<double> numbers;
    std::size_t i = 0;
    Number number;
    while (numbers.size() < most && readNumber(text, i, number))
        numbers.push_back(number.value * number.factor);
    return numbers;
}

//==============================================================================
// Bounds of the transforms: |T(p)| <= scale * |p| + offset.

struct Reach
{
    double scale = 1, offset = 0;

    // This one applied after `inner`.
    Reach after(const Reach& inner) const { return {scale * inner.scale, scale * inner.offset + offset}; }
    bool finite() const { return std::isfinite(scale) && std::isfinite(offset); }
};

double floatValue(const juce::String& token)
{
    const auto v = token.getFloatValue();
    return std::isfinite(v) ? v : 0.0;
}

// Follows the parser's reading of a transform list, one "name(args)" at a time; a list longer
// than any drawing program writes is not read at all (the parser copies the rest of the text
// for every entry).
bool transformReach(juce::String t, Reach& reach)
{
    if (t.length() > 4096)
        return false;
    reach = {};
    while (t.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens(t.fromFirstOccurrenceOf("(", false, false).upToFirstOccurrenceOf(")", false, false), ", ", "");
        tokens.removeEmptyStrings(true);
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = floatValue(tokens[i]);
        Reach step;
        if (t.startsWithIgnoreCase("matrix"))
            step = {std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]) + std::abs(v[3]), std::abs(v[4]) + std::abs(v[5])};
        else if (t.startsWithIgnoreCase("translate"))
            step = {1, std::abs(v[0]) + std::abs(v[1])};
        else if (t.startsWithIgnoreCase("scale"))
            step = {std::max(std::abs(v[0]), std::abs(v[tokens.size() > 1 ? 1 : 0])), 0};
        else if (t.startsWithIgnoreCase("rotate"))
            step = {1, 2 * (std::abs(v[1]) + std::abs(v[2]))};
        else if (t.startsWithIgnoreCase("skewX") || t.startsWithIgnoreCase("skewY"))
            step = {1 + std::abs(std::tan(juce::degreesToRadians(static_cast<float>(v[0])))), 0};
        reach = reach.after(step);
        if (!reach.finite() || reach.scale > maxExtent || reach.offset > maxExtent)
            return false;
        t = t.fromFirstOccurrenceOf(")", false, false).trimStart();
    }
    return true;
}

//==============================================================================
// Style text: an attribute's "name: value; ..." list or a <style> sheet.

// Bytes beyond ASCII count as no letter: then every place the parser could match is visited.
bool isIdentifierChar(char c)
{
    return isLetter(c) || c == '-';
}

// Calls visit(valueStart, valueEnd) for every place the parser could find `name`'s value in the
// UTF-8 text. Linear in the text's length, whatever it holds.
template <typename Visit> void forEachStyleValue(const std::string& list, const std::string& name, Visit&& visit)
{
    const auto first = list.find(name);
    if (first == std::string::npos)
        return;
    const auto n = list.size();
    std::vector<std::size_t> nextColon(n + 1, n), nextStop(n + 1, n);
    for (auto i = n; i-- > 0;)
    {
        nextColon[i] = list[i] == ':' ? i : nextColon[i + 1];
        nextStop[i] = list[i] == ';' || list[i] == '}' ? i : nextStop[i + 1];
    }
    for (auto i = first; i != std::string::npos; i = list.find(name, i + 1))
    {
        const auto after = i + name.size();
        if ((i > 0 && isIdentifierChar(list[i - 1])) || (after < n && isIdentifierChar(list[after])))
            continue;
        const auto colon = nextColon[i];
        if (colon == n)
            return;
        visit(colon + 1, nextStop[colon]);
    }
}

double largestStyleLength(const juce::String& list, const char* name, double viewport)
{
    const auto text = list.toStdString();
    double largest = 0;
    forEachStyleValue(text, name,
                      [&](std::size_t begin, std::size_t end)
                      {
                          const auto value = juce::String::fromUTF8(text.data() + begin, static_cast<int>(end - begin));
                          largest = std::max(largest, largestLength(value, viewport));
                      });
    return largest;
}

// The text with every value of `name` that fails `keep` replaced by "none".
template <typename Keep> juce::String replaceStyleValues(const juce::String& list, const char* name, Keep&& keep)
{
    const auto text = list.toStdString();
    std::string result;
    std::size_t from = 0;
    forEachStyleValue(text, name,
                      [&](std::size_t begin, std::size_t end)
                      {
                          const auto value = juce::String::fromUTF8(text.data() + begin, static_cast<int>(end - begin));
                          if (begin >= from && !keep(value))
                          {
                              result.append(text, from, begin - from).append("none");
                              from = end;
                          }
                      });
    if (from == 0)
        return list;
    return juce::String::fromUTF8(result.append(text, from, std::string::npos).c_str());
}

//==============================================================================
// The tree checks.

// Lengths the parser reads from an element's own attributes (or its style list).
const char* const lengthNames[] = {"x",  "y",  "width",  "height",  "rx",           "ry",       "cx", "cy",
                                   "r",  "fx", "fy",     "x1",      "y1",           "x2",       "y2", "dx",
                                   "dy", "d",  "points", "viewBox", "stroke-width", "font-size"};
// Those a child can take over from its ancestors (style inheritance, text positions).
const char* const inheritedNames[] = {"stroke-width", "font-size", "x", "y", "dx", "dy"};

bool isShape(const juce::String& tag)
{
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
           tag == "polyline" || tag == "polygon";
}

bool isGradient(const juce::XmlElement& e)
{
    return e.hasTagNameIgnoringNamespace("linearGradient") || e.hasTagNameIgnoringNamespace("radialGradient");
}

juce::String linkedId(const juce::XmlElement& e)
{
    const auto link = e.getStringAttribute("xlink:href");
    return link.startsWithChar('#') ? link.substring(1) : juce::String();
}

class TreeCheck
{
public:
    explicit TreeCheck(juce::XmlElement& root) : root(root) {}

    // False when the drawing is refused; otherwise the tree is left safe to hand to the parser.
    bool run()
    {
        indexElements();
        if (!walk())
            return false;
        // A <use> draws the element it names, scaled by its own transforms.
        for (const auto& use : uses)
        {
            if (!withinReach(use.reach, largestLocalExtent))
                return false;
            longestOutline = std::max(longestOutline, use.reach.scale * longestLocalOutline);
        }
        if (!withinWork() || !usesEndWithoutLoop())
            return false;
        solidifyFineDashes();
        unclipClipPaths();
        return true;
    }

private:
    struct Frame
    {
        juce::XmlElement* element;
        Reach reach;
        double viewport, inherited;
        int depth, classes; // levels above and including this one, those of them with a class
        double linkCost;    // of looking up the url() references here or above
        double listCost;    // of searching the style lists here and above for one property
    };

    struct Use
    {
        juce::XmlElement* element;
        Reach reach;
    };

    // In document order, as the parser searches for the element an id names: the first one
    // below the root that is not a <defs>; its position is what the search costs.
    void indexElements()
    {
        std::vector<juce::XmlElement*> pending{&root};
        while (!pending.empty())
        {
            auto* e = pending.back();
            pending.pop_back();
            if (e->hasTagNameIgnoringNamespace("style"))
                styleSheets.push_back(e);
            if (e != &root && e->hasAttribute("id") && !e->hasTagName("defs"))
                elementsById.emplace(e->getStringAttribute("id"), Indexed{e, elements});
            ++elements;
            std::vector<juce::XmlElement*> children;
            for (auto* child : e->getChildIterator())
                children.push_back(child);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }

    // What looking up the ids that `value`'s url() references name costs.
    double lookUpCost(const juce::String& value) const
    {
        const auto text = value.toStdString();
        double cost = 0;
        int references = 0;
        for (auto at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 1))
        {
            if (++references > 8) // far more than the few properties that take one
                return elements;
            const auto hash = text.find('#', at);
            if (hash == std::string::npos)
                break;
            const auto close = text.find(')', hash);
            const auto id =
                juce::String::fromUTF8(text.data() + hash + 1,
                                       static_cast<int>((close == std::string::npos ? text.size() : close) - hash - 1))
                    .trim();
            const auto found = elementsById.find(id);
            cost = std::max(cost, found == elementsById.end() ? elements : found->second.position);
        }
        return cost;
    }

    static bool withinReach(const Reach& reach, double localExtent)
    {
        const auto extent = reach.scale * localExtent + reach.offset;
        return std::isfinite(extent) && extent <= maxExtent;
    }

    // Largest length among the element's own attributes and style entries named in `names`.
    template <std::size_t N>
    static double ownLargest(const juce::XmlElement& e, const char* const (&names)[N], double viewport)
    {
        double largest = 0;
        const auto style = e.getStringAttribute("style");
        for (const auto* name : names)
        {
            if (e.hasAttribute(name))
                largest = std::max(largest, largestLength(e.getStringAttribute(name), viewport));
            if (style.isNotEmpty())
                largest = std::max(largest, largestStyleLength(style, name, viewport));
        }
        return largest;
    }

    bool walk()
    {
        // Lengths a sheet gives through a class apply anywhere.
        double sheetLargest = 0;
        for (auto* sheet : styleSheets)
            for (const auto* name : inheritedNames)
                sheetLargest = std::max(sheetLargest, largestStyleLength(sheet->getAllSubText(), name, 512));

        for (auto* sheet : styleSheets)
        {
            sheetLength += sheet->getAllSubText().length();
            sheetsLink = sheetsLink || sheet->getAllSubText().contains("url(");
        }

        std::vector<Frame> pending{{&root, {}, 512, sheetLargest, 0, 0, 0, 0}};
        while (!pending.empty())
        {
            auto frame = pending.back();
            pending.pop_back();
            auto& e = *frame.element;
            const auto tag = e.getTagNameWithoutNamespace();
            const int depth = frame.depth + 1;
            const int classes = frame.classes + (e.hasAttribute("class") && !e.hasAttribute("style") ? 1 : 0);
            // Properties are inherited: a reference on an ancestor is looked up for each element.
            auto linkCost = frame.linkCost;
            for (const auto* name : {"fill", "stroke", "clip-path", "style"})
                linkCost = std::max(linkCost, lookUpCost(e.getStringAttribute(name)));
            if (classes > 0 && sheetsLink)
                linkCost = elements;
            const auto listCost = frame.listCost + styleListCost(e.getStringAttribute("style"));
            listSteps += listCost;
            styleLookups += depth;
            sheetLookups += classes;
            linkLookups += linkCost;
            if (linkedId(e).isNotEmpty())
                linkLookups += lookUpCost("url(#" + linkedId(e) + ")");
            if (!withinWork())
                return false;

            const auto own = ownLargest(e, lengthNames, frame.viewport);
            if (!(own <= maxExtent))
                return false;
            const auto inherited = std::max(frame.inherited, ownLargest(e, inheritedNames, frame.viewport));

            if (isGradient(e))
            {
                if (!gradientIsReadable(e, frame.viewport))
                    return false;
            }

            Reach reach = frame.reach;
            if (e.hasAttribute("transform"))
            {
                Reach local;
                if (!transformReach(e.getStringAttribute("transform"), local))
                    return false;
                reach = reach.after(local);
            }
            auto viewport = frame.viewport;
            if (tag == "svg")
            {
                // Its own size is in its parent's units, its content in the units of its viewBox.
                if (!withinReach(reach, own))
                    return false;
                const auto width = std::max(100.0, largestLength(e.getStringAttribute("width"), viewport));
                const auto height = std::max(100.0, largestLength(e.getStringAttribute("height"), viewport));
                viewport = std::max(width, height);
                const auto box = listNumbers(e.getStringAttribute("viewBox"), 4);
                if (box.size() == 4 && static_cast<float>(box[2]) > 0 && static_cast<float>(box[3]) > 0)
                {
                    const auto scale = std::max(width / box[2], height / box[3]);
                    reach = reach.after({scale, scale * (std::abs(box[0]) + std::abs(box[1])) + width + height});
                    viewport = std::max({viewport, box[2], box[3]});
                }
                if (!reach.finite())
                    return false;
            }

            if (tag == "use")
                uses.push_back({&e, reach});
            else if (isShape(tag) || tag == "text" || tag == "tspan")
            {
                double localExtent = std::max(own, inherited);
                double localOutline = 0;
                if (tag == "path")
                {
                    const auto path = juce::Drawable::parseSVGPath(e.getStringAttribute("d"));
                    // Relative steps add up: the points themselves are held to the limit.
                    double pathExtent = 0;
                    for (juce::Path::Iterator point(path); point.next();)
                        for (const auto v : {point.x1, point.y1, point.x2, point.y2, point.x3, point.y3})
                            pathExtent =
                                std::isfinite(v) ? std::max(pathExtent, std::abs(static_cast<double>(v))) : HUGE_VAL;
                    localExtent = std::max(pathExtent, inherited);
                    localOutline = path.getLength();
                }
                else if (tag == "text" || tag == "tspan")
                {
                    localExtent = std::max(localExtent, 20.0); // the default font size
                    int characters = 0;
                    for (auto* child : e.getChildIterator())
                        if (child->isTextElement())
                            characters += child->getText().length();
                    localExtent *= 2.0 + 2.0 * characters;
                }
                else
                {
                    const auto points = listNumbers(e.getStringAttribute("points"), 1u << 30).size();
                    localExtent *= 4;
                    localOutline = (static_cast<double>(points) + 8) * localExtent;
                }
                if (!withinReach(reach, localExtent))
                    return false;
                largestLocalExtent = std::max(largestLocalExtent, localExtent);
                longestLocalOutline = std::max(longestLocalOutline, localOutline);
                longestOutline = std::max(longestOutline, reach.scale * localOutline);
            }
            else if (tag != "svg" && !withinReach(reach, own))
                return false;

            for (auto* child : e.getChildIterator())
                pending.push_back({child, reach, viewport, inherited, depth, classes, linkCost, listCost});
        }
        return true;
    }

    // The gradient's points are read in the drawing units (or as fractions of the filled shape's
    // bounds) and moved by its own transform only.
    bool gradientIsReadable(const juce::XmlElement& e, double viewport)
    {
        Reach reach;
        if (e.hasAttribute("gradientTransform") && !transformReach(e.getStringAttribute("gradientTransform"), reach))
            return false;
        const char* const points[] = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};
        if (e.getStringAttribute("gradientUnits").equalsIgnoreCase("userSpaceOnUse"))
            return withinReach(reach, ownLargest(e, points, viewport));
        // Fractions of a shape up to maxExtent in size: held to a hundred shapes' lengths.
        const auto fraction = ownLargest(e, points, 1.0);
        return std::isfinite(reach.scale * fraction) && reach.scale * fraction <= 100 && reach.offset <= maxExtent;
    }

    // The parser looks every style property of every element up through all its ancestors, in
    // the whole style sheet for each one with a class, and every url() reference in the whole
    // tree: a drawing whose elements would take it far beyond any real drawing's work is refused
    // rather than keep the message thread for minutes.
    bool withinWork() const
    {
        constexpr double steps = 5.0e7;
        return styleLookups * 20 <= steps && sheetLookups * sheetLength <= steps && linkLookups * 3 <= steps &&
               listSteps * 20 <= 40 * steps;
    }

    // The parser finds a property in a style list by searching it again from the start for each
    // place the name appears: its cost grows with the list's length times those places.
    static double styleListCost(const juce::String& style)
    {
        if (style.isEmpty())
            return 0;
        const auto text = style.toStdString();
        double places = 1;
        for (const auto* name : {"fill", "stroke", "opacity", "display", "font", "clip", "text", "stop"})
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
                ++places;
        return places * static_cast<double>(text.size());
    }

    // The parser follows a <use> naming another <use> without end when they name each other.
    bool usesEndWithoutLoop() const
    {
        for (const auto& use : uses)
        {
            const juce::XmlElement* current = use.element;
            for (int step = 0;; ++step)
            {
                const auto found = elementsById.find(linkedId(*current));
                if (found == elementsById.end() || !found->second.element->hasTagName("use"))
                    break;
                if (step > 32)
                    return false;
                current = found->second.element;
            }
        }
        return true;
    }

    // A dash pattern the outline would need more than maxDashes dashes for (or one that is not
    // finite) would keep the parser building the dashed outline near for ever: drawn solid.
    bool dashesAreDrawable(const juce::String& value) const
    {
        const auto text = value.trim();
        if (text.isEmpty() || text.equalsIgnoreCase("none") || text.equalsIgnoreCase("null"))
            return true;
        auto dashes = listNumbers(text, 1024);
        if (dashes.size() >= 1024)
            return false;
        if (dashes.empty() || (dashes.size() == 1 && static_cast<float>(dashes[0]) <= 0))
            return true;
        double sum = 0;
        for (auto d : dashes)
        {
            if (!std::isfinite(static_cast<float>(d)))
                return false;
            sum += static_cast<float>(d) <= 0 ? 0.001 : d;
        }
        const auto count = static_cast<double>(dashes.size());
        return sum >= 0.01 && count * longestOutline / sum <= maxDashes;
    }

    // The parser draws a clip path's content with the clip paths it finds there, its own
    // included, through inheritance, a class or the content's own attributes: without end. The
    // content is drawn unclipped.
    void unclipClipPaths()
    {
        std::vector<std::pair<juce::XmlElement*, bool>> pending{{&root, false}};
        while (!pending.empty())
        {
            const auto [e, insideClipPath] = pending.back();
            pending.pop_back();
            if (insideClipPath)
                e->setAttribute("clip-path", "none");
            for (auto* child : e->getChildIterator())
                if (!child->isTextElement())
                    pending.push_back({child, insideClipPath || e->hasTagNameIgnoringNamespace("clipPath")});
        }
    }

    void solidifyFineDashes()
    {
        const auto keep = [this](const juce::String& v) { return dashesAreDrawable(v); };
        for (auto* sheet : styleSheets)
        {
            const auto text = sheet->getAllSubText();
            const auto safe = replaceStyleValues(text, "stroke-dasharray", keep);
            if (safe != text)
            {
                sheet->deleteAllChildElements();
                sheet->addChildElement(juce::XmlElement::createTextElement(safe));
            }
        }
        std::vector<juce::XmlElement*> pending{&root};
        while (!pending.empty())
        {
            auto* e = pending.back();
            pending.pop_back();
            if (e->hasAttribute("stroke-dasharray") && !keep(e->getStringAttribute("stroke-dasharray")))
                e->setAttribute("stroke-dasharray", "none");
            if (e->hasAttribute("style"))
            {
                const auto style = e->getStringAttribute("style");
                const auto safe = replaceStyleValues(style, "stroke-dasharray", keep);
                if (safe != style)
                    e->setAttribute("style", safe);
            }
            for (auto* child : e->getChildIterator())
                pending.push_back(child);
        }
    }

    juce::XmlElement& root;
    std::vector<juce::XmlElement*> styleSheets;
    struct Indexed
    {
        juce::XmlElement* element;
        double position;
    };
    std::map<juce::String, Indexed> elementsById;
    std::vector<Use> uses;
    double largestLocalExtent = 0, longestLocalOutline = 0, longestOutline = 0;
    double elements = 0, listSteps = 0, styleLookups = 0, sheetLookups = 0, linkLookups = 0, sheetLength = 0;
    bool sheetsLink = false;
};

// The framework draws an <image> by decoding its bitmap, embedded or read from any file it
// names, at whatever size the element claims; a background is drawn from its own shapes only,
// so such elements go (with any <use> of them left pointing at nothing).
void dropImages(juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> pending{&root};
    while (!pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();
        for (auto* child = element->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (child->hasTagNameIgnoringNamespace("image"))
                element->removeChildElement(child, true);
            else
                pending.push_back(child);
            child = next;
        }
    }
}

} // namespace

juce::Image draw(const char* data, std::size_t size)
{
    if (data == nullptr || size > static_cast<std::size_t>(BackgroundImageReader::maxSvgBytes))
        return {};
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    // Checked as the parser will read it: after any UTF-16 conversion, and up to any NUL. A
    // broken UTF-8 sequence would make the parser step over the bytes that follow its first one.
    const auto* utf8 = text.toRawUTF8();
    const auto bytes = text.getNumBytesAsUTF8();
    if (!juce::CharPointer_UTF8::isValidString(utf8, static_cast<int>(bytes)) || !isPlainText(utf8, bytes))
        return {};
    // Parsed from the text alone: a document read from a file may pull in the external files its
    // DOCTYPE names.
    auto xml = juce::XmlDocument::parse(text);
    if (xml == nullptr || !xml->hasTagNameIgnoringNamespace("svg"))
        return {};
    dropImages(*xml);
    if (!TreeCheck(*xml).run())
        return {};
    auto drawable = juce::Drawable::createFromSVG(*xml);
    if (drawable == nullptr)
        return {};
    const auto bounds = drawable->getDrawableBounds();
    const double width = std::ceil(static_cast<double>(bounds.getWidth()));
    const double height = std::ceil(static_cast<double>(bounds.getHeight()));
    // The SVG states its own size, so it is held to the same cap as a bitmap's header.
    if (!(width <= BackgroundImageReader::maxSide && height <= BackgroundImageReader::maxSide) ||
        !std::isfinite(bounds.getX()) || !std::isfinite(bounds.getY()))
        return {};
    juce::Image image(juce::Image::ARGB, std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)),
                      true);
    juce::Graphics g(image);
    drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
    return image;
}
} // namespace SvgBackgroundReader
