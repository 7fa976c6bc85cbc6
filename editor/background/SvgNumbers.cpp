/*
 * Reads numbers from SVG attribute text, style lists and transforms as the framework's parser
 * reads them, so that lengths can be bounded before the parser sees them. readNumber is the shared
 * reader. largestLength and smallestLength scan a value for numbers with their units and
 * percentages, listNumbers reads a plain list, and transformReach folds a transform list into one
 * Reach. forEachStyleValue finds the value of each name in a style list or sheet, and the style
 * length readers and replaceStyleValues are built on it. controlLength bounds a path's outline
 * length from its points.
 */
#include "editor/background/SvgNumbers.h"

#include "processor/files/XmlTextScanner.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace SvgNumbers
{
namespace
{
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
    // Only a text longer than two characters can hold a number before its unit letters; e.g. "3in"
    // gives 96, so the number 3 stands for 288, while "in" alone gives 1.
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

// One number as readNumber leaves it: the value and its unit factor are kept apart so that each
// caller chooses how to combine them.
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
    // Spaces and commas before a number are separators, as in a list.
    while (i < n && (XmlTextScanner::isSpace(text[i]) || text[i] == ','))
        ++i;
    const auto start = i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double mantissa = 0;
    int exponent = 0, digits = 0;
    // Only the first 18 digits enter the mantissa; later whole digits only raise the exponent, so
    // a hundred-digit integer reads as its leading digits times a power of ten.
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
            // Fraction digits past the first 18 are dropped, and each kept one lowers the
            // exponent; e.g. "1.25" gives mantissa 125 and exponent -2.
            if (digits++ < 18)
            {
                mantissa = mantissa * 10 + (text[i] - '0');
                --exponent;
            }
            ++i;
        }
    }
    // The 'e' is an exponent only when a digit or sign follows it, so in "2em" both letters are
    // read as unit letters and the factor is 1.
    if (i + 1 < n && (text[i] == 'e' || text[i] == 'E') &&
        (isDigit(text[i + 1]) || text[i + 1] == '-' || text[i + 1] == '+'))
    {
        const bool negativeExponent = text[i + 1] == '-';
        i += isDigit(text[i + 1]) ? 1 : 2;
        int e = 0;
        while (i < n && isDigit(text[i]))
        {
            // Clamping at 100000 keeps a long digit run from overflowing the int; pow then gives
            // infinity or zero.
            e = std::min(e * 10 + (text[i] - '0'), 100000);
            ++i;
        }
        exponent += negativeExponent ? -e : e;
    }
    while (i < n && isLetter(text[i]))
        ++i;
    // A lone sign still moves i past start, so it reads as 0 rather than failing.
    if (i == start)
        return false;
    // A zero mantissa gives 0 directly, because 0 times an infinite power of ten would be NaN.
    number.value = mantissa == 0 ? 0.0 : (negative ? -mantissa : mantissa) * std::pow(10.0, exponent);
    number.factor = unitFactor(text, start, i);
    // The '%' is noted but left in place: the length scanners step over it as a non-number, while
    // listNumbers stops there.
    number.percent = i < n && text[i] == '%';
    while (i < n && (XmlTextScanner::isSpace(text[i]) || text[i] == ','))
        ++i;
    return true;
}

bool startsNumber(const std::string& text, std::size_t i) noexcept
{
    // A number must begin with a digit, or with a point or sign followed by what can continue one;
    // anything else is skipped one character at a time by the length scanners.
    const auto c = text[i];
    const auto next = i + 1 < text.size() ? text[i + 1] : '\0';
    return isDigit(c) || (c == '.' && isDigit(next)) || ((c == '-' || c == '+') && (isDigit(next) || next == '.'));
}

double floatValue(const juce::String& token)
{
    // A token that reads as infinity or NaN counts as 0, as does a missing one, since StringArray
    // returns an empty string past its end.
    const auto v = token.getFloatValue();
    return std::isfinite(v) ? v : 0.0;
}

// Bytes beyond ASCII count as no letter: then every place the parser could match is visited.
bool isIdentifierChar(char c)
{
    return isLetter(c) || c == '-';
}
} // namespace

double largestLength(const juce::String& value, double viewport)
{
    // Each number is sized by the largest of 1, its own unit factor and the whole value's trailing
    // unit factor, and also as a share of the viewport when it or the whole value ends in '%';
    // e.g. "50%" with viewport 512 gives max(50, 256) = 256.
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
        // A size that is not finite ends the scan with HUGE_VAL, which fails the callers' <=
        // maxExtent tests.
        if (!std::isfinite(size))
            return HUGE_VAL;
        largest = std::max(largest, size);
    }
    return largest;
}

double smallestLength(const juce::String& value)
{
    const auto text = value.trim().toStdString();
    double smallest = HUGE_VAL;
    for (std::size_t i = 0; i < text.size();)
    {
        Number number;
        if (!startsNumber(text, i) || !readNumber(text, i, number))
        {
            ++i;
            continue;
        }
        // Each number is taken at the smaller of 1 and its unit factor, and at a hundredth when it
        // is a percentage; zeros are skipped, so HUGE_VAL means no length above zero was found.
        const auto size = std::abs(number.value) * std::min(1.0, number.factor) * (number.percent ? 0.01 : 1.0);
        if (size > 0)
            smallest = std::min(smallest, size);
    }
    return smallest;
}

std::vector<double> listNumbers(const juce::String& value, std::size_t most)
{
    // Unlike the length scanners, this stops at the first text readNumber rejects, applies unit
    // factors and ignores percentages; `most` caps the count.
    const auto text = value.toStdString();
    std::vector<double> numbers;
    std::size_t i = 0;
    Number number;
    while (numbers.size() < most && readNumber(text, i, number))
        numbers.push_back(number.value * number.factor);
    return numbers;
}

bool Reach::finite() const
{
    return std::isfinite(scale) && std::isfinite(offset);
}

bool Reach::within(double localExtent, double limit) const
{
    // Where a local extent lands after the transforms above it; e.g. scale 2 and offset 10 put an
    // extent of 100 at 210.
    const auto extent = scale * localExtent + offset;
    return std::isfinite(extent) && extent <= limit;
}

bool transformReach(const juce::String& transform, double limit, Reach& reach)
{
    // Longer transform texts are refused before any step is read.
    if (transform.length() > 4096)
        return false;
    auto t = transform;
    reach = {};
    while (t.isNotEmpty())
    {
        juce::StringArray tokens;
        // A step's arguments are the text between its '(' and the next ')', split on commas and
        // spaces; missing arguments read as 0.
        tokens.addTokens(t.fromFirstOccurrenceOf("(", false, false).upToFirstOccurrenceOf(")", false, false), ", ", "");
        tokens.removeEmptyStrings(true);
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = floatValue(tokens[i]);
        Reach step;
        if (t.startsWithIgnoreCase("matrix"))
        {
            // The smaller stretch is the determinant over the larger one; a matrix that flattens
            // the plane onto a line leaves that line's shorter side, at least its least entry.
            const auto stretch = std::abs(v[0]) + std::abs(v[1]) + std::abs(v[2]) + std::abs(v[3]);
            const auto determinant = std::abs(v[0] * v[3] - v[1] * v[2]);
            double leastEntry = HUGE_VAL;
            for (int i = 0; i < 4; ++i)
                if (v[i] != 0)
                    leastEntry = std::min(leastEntry, std::abs(v[i]));
            // E.g. matrix(2 0 0 3 5 -7) gives stretch 5, offset 12 and least stretch 6 / 5 = 1.2.
            step = {stretch, std::abs(v[4]) + std::abs(v[5]),
                    determinant > 0 ? determinant / stretch : (stretch > 0 ? leastEntry : 0.0)};
        }
        else if (t.startsWithIgnoreCase("translate"))
            step = {1, std::abs(v[0]) + std::abs(v[1]), 1};
        else if (t.startsWithIgnoreCase("scale"))
        {
            // Scale with one argument uses it for both axes; the least stretch is the smaller
            // axis, or the larger one when the other is zero.
            const auto x = std::abs(v[0]), y = std::abs(v[tokens.size() > 1 ? 1 : 0]);
            step = {std::max(x, y), 0, x > 0 && y > 0 ? std::min(x, y) : std::max(x, y)};
        }
        else if (t.startsWithIgnoreCase("rotate"))
            step = {1, 2 * (std::abs(v[1]) + std::abs(v[2])), 1};
        else if (t.startsWithIgnoreCase("skewX") || t.startsWithIgnoreCase("skewY"))
        {
            // The angle is converted as a float; the stretch is bounded by 1 + |tan| of it, and
            // the least stretch is its inverse.
            const auto stretch = 1 + std::abs(std::tan(juce::degreesToRadians(static_cast<float>(v[0]))));
            step = {stretch, 0, 1 / stretch}; // the determinant is 1
        }
        reach = reach.after(step);
        // The limits are checked after each step, so a long chain of moderate steps is refused
        // once their product passes the limit.
        if (!reach.finite() || reach.scale > limit || reach.offset > limit)
            return false;
        // Text with no further ')' leaves t empty, which ends the loop.
        t = t.fromFirstOccurrenceOf(")", false, false).trimStart();
    }
    return true;
}

// Sums straight segments from point to point through each curve's control points, and closes each
// subpath back to its start; e.g. a quadratic from (0,0) through (1,1) to (2,0) adds 2 * sqrt(2),
// about 2.83.
double controlLength(const juce::Path& path)
{
    double length = 0;
    float lastX = 0, lastY = 0, startX = 0, startY = 0;
    const auto line = [&](float x, float y)
    { length += std::hypot(static_cast<double>(x) - lastX, static_cast<double>(y) - lastY); };
    const auto polygon = [&](std::initializer_list<float> xs, std::initializer_list<float> ys)
    {
        auto y = ys.begin();
        for (const auto x : xs)
        {
            line(x, *y);
            lastX = x;
            lastY = *y++;
        }
    };
    for (juce::Path::Iterator i(path); i.next();)
    {
        switch (i.elementType)
        {
        case juce::Path::Iterator::startNewSubPath:
            // A new subpath adds no length; it only moves the current point and the point to close
            // back to.
            lastX = startX = i.x1;
            lastY = startY = i.y1;
            break;
        case juce::Path::Iterator::lineTo:
            line(i.x1, i.y1);
            lastX = i.x1;
            lastY = i.y1;
            break;
        case juce::Path::Iterator::quadraticTo:
            // The first pair is the current point and adds nothing; the rest add the control
            // polygon and leave the end point current.
            polygon({lastX, i.x1, i.x2}, {lastY, i.y1, i.y2});
            break;
        case juce::Path::Iterator::cubicTo:
            polygon({lastX, i.x1, i.x2, i.x3}, {lastY, i.y1, i.y2, i.y3});
            break;
        case juce::Path::Iterator::closePath:
            line(startX, startY);
            lastX = startX;
            lastY = startY;
            break;
        }
    }
    return length;
}

// For each standalone occurrence of `name`, visits the range after the next ':' up to the next ';'
// or '}', or the end of the list. The next-colon and next-stop tables are filled once, from the
// back, so each occurrence finds its ends in one step instead of rescanning.
void forEachStyleValue(const std::string& list, const std::string& name,
                       const std::function<void(std::size_t, std::size_t)>& visit)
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
    // Occurrences before the same ':' share one value: it is visited once.
    auto lastColon = n;
    for (auto i = first; i != std::string::npos; i = list.find(name, i + 1))
    {
        const auto after = i + name.size();
        // Matches inside a longer name are skipped; e.g. "width" within "stroke-width" follows a
        // '-'.
        if ((i > 0 && isIdentifierChar(list[i - 1])) || (after < n && isIdentifierChar(list[after])))
            continue;
        const auto colon = nextColon[i];
        // With no ':' after this occurrence, no later occurrence has one either, so the scan ends.
        if (colon == n)
            return;
        if (colon == lastColon)
            continue;
        lastColon = colon;
        visit(colon + 1, nextStop[colon]);
    }
}

namespace
{
// Visits the values of `name` that can hold a number no other value holds: a value ending where
// the one visited before it ends is a part of it, and a number is read the same in both (no
// number runs across a ':'; the whole's unit is the part's or none). Each character is then read
// once.
void forEachLengthValue(const std::string& text, const char* name, const std::function<void(const juce::String&)>& visit)
{
    auto lastEnd = std::string::npos;
    forEachStyleValue(text, name,
                      [&](std::size_t begin, std::size_t end)
                      {
                          if (end == lastEnd)
                              return;
                          lastEnd = end;
                          visit(juce::String::fromUTF8(text.data() + begin, static_cast<int>(end - begin)));
                      });
}
} // namespace

double largestStyleLength(const juce::String& list, const char* name, double viewport)
{
    double largest = 0;
    forEachLengthValue(list.toStdString(), name,
                       [&](const juce::String& value) { largest = std::max(largest, largestLength(value, viewport)); });
    return largest;
}

double smallestStyleLength(const juce::String& list, const char* name)
{
    double smallest = HUGE_VAL;
    forEachLengthValue(list.toStdString(), name,
                       [&](const juce::String& value) { smallest = std::min(smallest, smallestLength(value)); });
    return smallest;
}

juce::String replaceStyleValues(const juce::String& list, const char* name,
                                const std::function<bool(const juce::String&)>& keep)
{
    const auto text = list.toStdString();
    std::string result;
    std::size_t from = 0;
    forEachStyleValue(text, name,
                      [&](std::size_t begin, std::size_t end)
                      {
                          // A value that starts before the end of the last replaced one lies
                          // inside text already written as none.
                          if (begin < from)
                              return;
                          // A list of numbers ends at a ':' (no number runs across one), so each
                          // value is read only up to its first: each character is read once.
                          auto readEnd = begin;
                          while (readEnd < end && text[readEnd] != ':')
                              ++readEnd;
                          if (!keep(juce::String::fromUTF8(text.data() + begin, static_cast<int>(readEnd - begin))))
                          {
                              // Copies the text up to the value and writes none in its place; the
                              // text after it is copied at the next replacement or at the end.
                              result.append(text, from, begin - from).append("none");
                              from = end;
                          }
                      });
    // from is 0 only when nothing was replaced, since each replaced value ends after its ':', so
    // the list is returned unchanged.
    if (from == 0)
        return list;
    return juce::String::fromUTF8(result.append(text, from, std::string::npos).c_str());
}
} // namespace SvgNumbers
