/*
 * Builds random SVG documents as strings, many of them malformed or full of extreme values, for
 * tests. next() creates an svg root with namespace attributes and fills it with element() trees.
 * Each element gets attributes from addAttributes(), which draws on the small value generators
 * (number, length, transform, paint, pathData and others). A few mutate() passes then duplicate,
 * deepen, cross-link or prune the tree, and write() serializes it. Nodes with an empty tag are
 * text nodes; every other node is an element.
 */
#include "SvgDocumentGenerator.h"

#include <functional>

namespace
{
// These ids are shared by id attributes, url(#...) references and xlink:href values, so references
// often resolve and the same id often appears more than once.
const char* const ids[] = {"a", "b", "c", "d", "g", "k"};
// The same class names are used by sheet() selectors and by class attributes, so style rules can
// match elements; "s1" and "S1" differ only by case.
const char* const classNames[] = {"s0", "s1", "s2", "S1", "a"};
const char* const shapeTags[] = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};
// These names are used both as style declarations and as direct attributes; styleList() chooses a
// value generator by the name.
const char* const paintProperties[] = {"fill",      "stroke",          "stroke-width",   "stroke-dasharray",
                                       "opacity",   "fill-opacity",    "stroke-opacity", "display",
                                       "clip-path", "font-size",       "stop-color",     "stop-opacity",
                                       "fill-rule", "stroke-linejoin", "font-family",    "text-anchor"};

// Replaces the four characters that would start markup or end a double-quoted value; for example
// a<b&"c" becomes a&lt;b&amp;&quot;c&quot;. Apostrophes pass through because write() always quotes
// values with double quotes.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

// Returns either a fixed extreme token or a decimal assembled from parts. For example, whole 12
// with the minus sign and fraction 7 gives "-12.7". Because the fraction is printed without
// padding, this path never yields a value like "12.07".
std::string SvgDocumentGenerator::number()
{
    // The tokens cover zero, signed zero, values near and past single-precision limits,
    // overflowing exponents, an uppercase exponent and non-numeric words.
    static const char* const extremes[] = {"0",     "-0",    "1e-9", "1e-30", "1e9", "1e30",      "3.4e38",
                                           "1e39",  "1e999", "-1e9", "7e5",   "2e6", "0.0001",    "1e-45",
                                           "65536", "-3e38", "1E6",  "nan",   "inf", "2147483647"};
    if (chance(3))
        return oneOf(extremes);
    const int whole = static_cast<int>(pick(chance(50) ? 50 : 1000));
    std::string text = (chance(15) ? "-" : "") + std::to_string(whole);
    if (chance(40))
        text += "." + std::to_string(pick(100));
    return text;
}

// Mostly a small value built from pick(500) with an optional sign and one fractional digit; now
// and then any number().
std::string SvgDocumentGenerator::coordinate()
{
    if (chance(2))
        return number();
    return std::string(chance(15) ? "-" : "") + std::to_string(pick(500)) +
           (chance(40) ? "." + std::to_string(pick(10)) : "");
}

std::string SvgDocumentGenerator::length()
{
    static const char* const units[] = {"px", "in", "mm", "cm", "pc", "%", "em", "pt"};
    // The unit is appended to whatever number() returns, so strings such as "nanpx" or "1e999%"
    // can occur.
    return chance(75) ? number() : number() + oneOf(units);
}

// The first length is followed by pick(4) more, each joined by either a space or a comma, so both
// list separators appear, sometimes mixed.
std::string SvgDocumentGenerator::lengthList()
{
    std::string text = length();
    for (unsigned n = pick(4); n > 0; --n)
    {
        text += chance(50) ? " " : ",";
        text += length();
    }
    return text;
}

// Produces scale-like values with an integer part from pick(3), such as "1.25" or "-0.7", and
// occasionally falls back to any number().
std::string SvgDocumentGenerator::factor()
{
    if (chance(15))
        return number();
    return std::string(chance(20) ? "-" : "") + std::to_string(pick(3)) + "." + std::to_string(pick(100));
}

// Chains one or more transform functions: usually 1+pick(2), rarely 1+pick(8). The separating
// space is added only sometimes, so functions may abut, as in "scale(1.5)rotate(3)".
std::string SvgDocumentGenerator::transform()
{
    std::string text;
    for (unsigned n = 1 + pick(chance(90) ? 2 : 8); n > 0; --n)
    {
        switch (pick(6))
        {
        case 0:
            text += "translate(" + number() + " " + number() + ")";
            break;
        case 1:
            // scale takes one factor or two joined by a comma; rotate below takes either one
            // number or three.
            text += "scale(" + factor() + (chance(50) ? "," + factor() : "") + ")";
            break;
        case 2:
            text += "rotate(" + number() + (chance(50) ? " " + number() + " " + number() : "") + ")";
            break;
        case 3:
            text += "matrix(" + factor() + " " + factor() + " " + factor() + " " + factor() + " " + number() + " " +
                    number() + ")";
            break;
        case 4:
            text += "skewX(" + factor() + ")";
            break;
        default:
            text += "skewY(" + factor() + ")";
            break;
        }
        text += chance(30) ? " " : "";
    }
    return text;
}

std::string SvgDocumentGenerator::reference()
{
    return std::string("url(#") + oneOf(ids) + ")";
}

std::string SvgDocumentGenerator::paint()
{
    static const char* const colours[] = {
        "red",     "#0f0",         "#00ff0080", "rgb(10,20,30)", "rgba(1,2,3,0.5)", "hsl(120,50%,50%)", "none",
        "inherit", "currentColor", "#",         "blue"};
    // Either a url(#id) reference or a fixed colour; the list mixes named, short and long hex,
    // functional, keyword and a bare "#" form.
    return chance(35) ? reference() : oneOf(colours);
}

std::string SvgDocumentGenerator::dashes()
{
    static const char* const patterns[] = {"4 2", "1e-30", "0.001", "-1 -1", "0", "none", "3e38in", "0.0001 0"};
    // Half the time a fixed pattern (negative, tiny, zero, a unit-suffixed huge value, none),
    // otherwise a free-form length list.
    return chance(50) ? oneOf(patterns) : lengthList();
}

// Builds 1+pick(4) property:value declarations. When the trailing semicolon is left off, the next
// declaration runs into it, for example "fill:redopacity:1".
std::string SvgDocumentGenerator::styleList()
{
    std::string text;
    for (unsigned n = 1 + pick(4); n > 0; --n)
    {
        const std::string property = oneOf(paintProperties);
        std::string value;
        if (property == "fill" || property == "stroke" || property == "stop-color")
            value = paint();
        else if (property == "clip-path")
            value = reference();
        else if (property == "stroke-dasharray")
            value = dashes();
        else if (property == "display")
            value = chance(50) ? "none" : "inline";
        else
            value = length();
        // A repeated property name is not filtered, so one list can set the same property twice.
        text += property + ":" + value + (chance(85) ? ";" : "");
    }
    return text;
}

// Emits class-selector rules, usually 1+pick(4) of them but rarely up to 1+pick(200). A rule
// sometimes has a second selector, a space before the brace, or a trailing newline.
std::string SvgDocumentGenerator::sheet()
{
    std::string text;
    for (unsigned n = 1 + pick(chance(90) ? 4 : 200); n > 0; --n)
    {
        text += std::string(".") + oneOf(classNames);
        if (chance(20))
            text += std::string(", .") + oneOf(classNames);
        text += chance(20) ? " {" : "{";
        text += styleList() + "}";
        text += chance(30) ? "\n" : "";
    }
    return text;
}

// The output always starts with an absolute moveto, followed by random commands. Each command gets
// the argument count its letter implies, and the default of 2 covers M, L and T and their
// lowercase forms.
std::string SvgDocumentGenerator::pathData()
{
    // The 20 command letters are indexed with pick(20); the array's terminating null is not one of
    // them.
    static const char commands[] = "MmLlHhVvCcSsQqTtAaZz";
    std::string text = "M" + coordinate() + " " + coordinate();
    for (unsigned n = pick(chance(90) ? 8 : 400); n > 0; --n)
    {
        const char command = commands[pick(20)];
        text += ' ';
        text += command;
        int arguments = 2;
        switch (command)
        {
        case 'H':
        case 'h':
        case 'V':
        case 'v':
            arguments = 1;
            break;
        case 'C':
        case 'c':
            arguments = 6;
            break;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
            arguments = 4;
            break;
        case 'A':
        case 'a':
            arguments = 7;
            break;
        case 'Z':
        case 'z':
            arguments = 0;
            break;
        default:
            break;
        }
        for (int i = 0; i < arguments; ++i)
        {
            text += ' ';
            // For arcs, arguments 3 and 4 are the large-arc and sweep flags and take a pick(2)
            // integer instead of a coordinate, giving output such as "A 10 10 0 1 0 50 50".
            text += (command == 'A' || command == 'a') && (i == 3 || i == 4) ? std::to_string(pick(2)) : coordinate();
        }
    }
    return text;
}

std::string SvgDocumentGenerator::points()
{
    std::string text;
    // At least two x,y pairs, each followed by a space, so the list always ends with a trailing
    // space.
    for (unsigned n = 2 + pick(chance(90) ? 6 : 300); n > 0; --n)
        text += coordinate() + "," + coordinate() + " ";
    return text;
}

std::string SvgDocumentGenerator::words()
{
    // The pieces mix a markup-significant character (escaped by write), a tab, multi-byte UTF-8
    // and a long run of wide glyphs.
    static const char* const pieces[] = {"Orvel", " ", "amp", "&", "\xc3\xa9t\xc3\xa9", "WWWWWWWW", "\t", "x"};
    std::string text;
    for (unsigned n = 1 + pick(chance(90) ? 3 : 60); n > 0; --n)
        text += oneOf(pieces);
    return text;
}

// First adds generic attributes that any tag may get, then geometry specific to the tag. Nothing
// removes duplicates, so an element can carry a name twice, for example font-size from the generic
// paint-property step and again from the text branch.
void SvgDocumentGenerator::addAttributes(Node& node)
{
    auto add = [&node](const std::string& name, const std::string& value) { node.attributes.push_back({name, value}); };
    const auto& tag = node.tag;
    if (chance(30))
        add("id", oneOf(ids));
    if (chance(15))
        add("class", chance(90) ? oneOf(classNames) : std::string(oneOf(classNames)) + " " + oneOf(classNames));
    if (chance(20))
        add("style", styleList());
    // stop elements never get a transform from this step, but mutate() can still give one through
    // its attribute-copy and extreme-value passes.
    if (chance(25) && tag != "stop")
        add("transform", transform());
    if (chance(30))
        add(oneOf(paintProperties), chance(50) ? paint() : length());
    if (chance(10))
        add("stroke-dasharray", dashes());
    if (chance(8))
        add("clip-path", reference());
    if (chance(3))
        add("display", "none");

    if (tag == "rect")
    {
        for (const char* name : {"x", "y", "width", "height"})
            if (chance(85))
                add(name, length());
        if (chance(20))
            add(chance(50) ? "rx" : "ry", length());
    }
    else if (tag == "circle" || tag == "ellipse")
    {
        for (const char* name : {"cx", "cy"})
            if (chance(80))
                add(name, length());
        // The radius attributes are always added, while the centre coordinates are optional.
        if (tag == "circle")
            add("r", length());
        else
        {
            add("rx", length());
            add("ry", length());
        }
    }
    else if (tag == "line")
    {
        for (const char* name : {"x1", "y1", "x2", "y2"})
            if (chance(85))
                add(name, length());
    }
    else if (tag == "path")
        add("d", pathData());
    else if (tag == "polyline" || tag == "polygon")
        add("points", points());
    else if (tag == "use")
    {
        // Always points at one of the shared ids, which may or may not exist in the document.
        add("xlink:href", std::string("#") + oneOf(ids));
        if (chance(30))
            add("x", length());
    }
    else if (tag == "text" || tag == "tspan")
    {
        for (const char* name : {"x", "y", "dx", "dy"})
            if (chance(tag == "text" ? 60 : 25))
                add(name, lengthList());
        if (chance(40))
            add("font-size", length());
        if (chance(10))
            add("text-anchor", chance(50) ? "middle" : "end");
    }
    else if (tag == "svg")
    {
        if (chance(80))
            add("width", length());
        if (chance(80))
            add("height", length());
        if (chance(60))
            add("viewBox", number() + " " + number() + " " + number() + " " + number());
        if (chance(20))
            add("preserveAspectRatio", chance(50) ? "none" : "xMinYMax slice");
    }
    else if (tag == "linearGradient" || tag == "radialGradient")
    {
        const char* const names[] = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};
        // pick(4) names chosen with repetition, so a gradient can set the same coordinate more
        // than once.
        for (unsigned n = pick(4); n > 0; --n)
            add(oneOf(names), length());
        if (chance(40))
            add("gradientUnits", "userSpaceOnUse");
        if (chance(25))
            add("gradientTransform", transform());
        if (chance(25))
            add("xlink:href", std::string("#") + oneOf(ids));
    }
    else if (tag == "stop")
    {
        add("offset", chance(50) ? number() : number() + "%");
        if (chance(70))
            add("stop-color", paint());
        if (chance(20))
            add("stop-opacity", number());
    }
    else if (tag == "image")
    {
        add("width", length());
        add("height", length());
        add("xlink:href", "data:image/png;base64,iVBORw0KGgo=");
    }
}

// Returns one random subtree. Only below depth 6 can an element be a container. style, text/tspan
// and gradient elements return early with their own kinds of children; any other container gets
// pick(5) recursive children at depth+1.
SvgDocumentGenerator::Node SvgDocumentGenerator::element(int depth)
{
    static const char* const containerTags[] = {
        "g",    "g",       "g",      "svg",    "defs",           "clipPath",
        "a",    "switch",  "mask",   "symbol", "linearGradient", "radialGradient",
        "text", "pattern", "marker", "x:g"};
    static const char* const leafTags[] = {"path",    "rect",     "circle", "ellipse",  "line", "polyline",
                                           "polygon", "use",      "use",    "style",    "text", "image",
                                           "title",   "metadata", "stop",   "svg:rect", "foo",  "tspan"};
    Node node;
    // Because next() starts at depth 1, containers can occur only at depths 1 to 5, and every
    // element() call at depth 6 yields a leaf. This bounds the recursion.
    const bool container = depth < 6 && chance(35);
    node.tag = container ? oneOf(containerTags) : oneOf(leafTags);
    addAttributes(node);

    if (node.tag == "style")
    {
        node.text = sheet();
        node.cdata = chance(30);
        if (chance(10)) // a sheet inside a sheet
        {
            // The inner style has no attributes and cdata is left false, so its sheet is written
            // as escaped text inside the outer one.
            Node inner;
            inner.tag = "style";
            inner.text = sheet();
            node.children.push_back(inner);
        }
        return node;
    }
    if (node.tag == "text" || node.tag == "tspan")
    {
        for (unsigned n = 1 + pick(3); n > 0; --n)
        {
            // At depth 6 and beyond only plain text runs are added. Each tspan built here holds
            // exactly one text node.
            if (chance(60) || depth >= 6)
            {
                Node text;
                text.text = words();
                node.children.push_back(text);
            }
            else
            {
                Node span;
                span.tag = "tspan";
                addAttributes(span);
                Node text;
                text.text = words();
                span.children.push_back(text);
                node.children.push_back(span);
            }
        }
        return node;
    }
    if (node.tag == "linearGradient" || node.tag == "radialGradient")
    {
        // Usually pick(4) stops, rarely pick(300); a gradient may end up with none.
        for (unsigned n = pick(chance(90) ? 4 : 300); n > 0; --n)
        {
            Node stop;
            stop.tag = "stop";
            addAttributes(stop);
            node.children.push_back(stop);
        }
        return node;
    }
    // Tags such as "text" and the gradients appear in both lists, so the early branches above
    // handle them whether or not the container flag is set.
    if (container)
        for (unsigned n = pick(5); n > 0; --n)
            node.children.push_back(element(depth + 1));
    return node;
}

// Flattens the tree in pre-order into a vector of pointers and returns one of them. The pointers
// stay valid only until the tree is next modified. With elementsOnly set, text nodes are skipped;
// every caller here passes an element as root, so the vector is never empty.
SvgDocumentGenerator::Node* SvgDocumentGenerator::randomNode(Node& root, bool elementsOnly)
{
    std::vector<Node*> all;
    std::function<void(Node&)> collect = [&](Node& n)
    {
        if (!elementsOnly || !n.tag.empty())
            all.push_back(&n);
        for (auto& child : n.children)
            collect(child);
    };
    collect(root);
    return all[pick(static_cast<unsigned>(all.size()))];
}

void SvgDocumentGenerator::mutate(Node& root)
{
    switch (pick(9))
    {
    case 0: // a subtree copied elsewhere: its ids repeat
    {
        // The copy is taken by value before the second lookup and push_back. push_back can
        // reallocate a children vector and invalidate pointers into the tree. The target may even
        // be the copied node itself.
        const Node copy = *randomNode(root, true);
        randomNode(root, true)->children.push_back(copy);
        break;
    }
    case 1: // an element repeated as siblings
    {
        auto* parent = randomNode(root, true);
        if (parent->children.empty())
            break;
        const Node copy = parent->children[pick(static_cast<unsigned>(parent->children.size()))];
        // Repetition counts are 20, 300 or 3000 siblings, each carrying the same ids.
        const unsigned times = chance(50) ? 20 : (chance(70) ? 300 : 3000);
        for (unsigned i = 0; i < times; ++i)
            parent->children.push_back(copy);
        break;
    }
    case 2: // wrapped in deep groups
    {
        auto* node = randomNode(root, true);
        // The root is left unwrapped, so the document element keeps its namespace declarations.
        if (node == &root)
            break;
        const unsigned levels = chance(70) ? 1 + pick(20) : 200 + pick(100);
        for (unsigned i = 0; i < levels; ++i)
        {
            Node group;
            group.tag = chance(80) ? "g" : "svg";
            if (chance(10))
                addAttributes(group);
            // First the node's content moves into the new group, then the group moves back into
            // the node's slot. The position in the parent is unchanged and each pass wraps the
            // previous wrapper; with two levels, X becomes g(g(X)).
            group.children.push_back(std::move(*node));
            *node = std::move(group);
        }
        break;
    }
    case 3: // an attribute of one element given to another
    {
        auto* from = randomNode(root, true);
        auto* to = randomNode(root, true);
        // The copied attribute may repeat a name the target already has.
        if (!from->attributes.empty())
            to->attributes.push_back(from->attributes[pick(static_cast<unsigned>(from->attributes.size()))]);
        break;
    }
    case 4: // an extreme number or transform
    {
        auto* node = randomNode(root, true);
        static const char* const names[] = {"width", "height", "x", "y", "r", "font-size", "stroke-width", "viewBox"};
        // Some values are shaped like viewBox strings and may be paired with any name, giving, for
        // example, width="0 0 1e-9 100".
        static const char* const values[] = {"1e-9", "1e30",   "3e38",         "0.000001",       "1e6",
                                             "-1e6", "100000", "0 0 1e-9 100", "0 0 1e-30 1e-30"};
        if (chance(50))
            node->attributes.push_back({oneOf(names), oneOf(values)});
        else
            node->attributes.push_back({"transform", std::string("scale(") + oneOf(values) + ")"});
        break;
    }
    case 5: // a reference to itself or an ancestor
    {
        auto* node = randomNode(root, true);
        // The inner node is chosen within the node's own subtree, possibly the node itself, so its
        // #r reference targets itself or an ancestor. The optional use element also takes id "r",
        // so that id repeats.
        node->attributes.push_back({"id", "r"});
        auto* inside = randomNode(*node, true);
        inside->attributes.push_back({chance(50) ? "xlink:href" : "clip-path", chance(50) ? "#r" : "url(#r)"});
        if (chance(50))
        {
            Node use;
            use.tag = "use";
            use.attributes = {{"xlink:href", "#r"}, {"id", "r"}};
            inside->children.push_back(use);
        }
        break;
    }
    case 6: // a subtree removed
    {
        auto* parent = randomNode(root, true);
        if (!parent->children.empty())
            parent->children.erase(parent->children.begin() + pick(static_cast<unsigned>(parent->children.size())));
        break;
    }
    case 7: // a style sheet somewhere, perhaps inside another
    {
        Node style;
        style.tag = "style";
        style.text = sheet();
        auto* parent = randomNode(root, true);
        if (chance(30))
        {
            // The copy is made before any child is added, so the inner style holds only its fixed
            // sheet.
            Node inner = style;
            inner.text = ".s0{stroke-dasharray:1e-30;stroke:red}";
            style.children.push_back(inner);
        }
        // Inserted as the first child, ahead of the siblings it may style.
        parent->children.insert(parent->children.begin(), style);
        break;
    }
    default: // text given a scaling tspan
    {
        auto* node = randomNode(root, true);
        Node text;
        text.tag = "text";
        text.attributes = {{"x", length()}, {"y", length()}};
        Node span;
        span.tag = "tspan";
        // A scale of 100 plus pick(900) turns any font-size into a very large rendered glyph.
        span.attributes = {{"transform", "scale(" + std::to_string(100 + pick(900)) + ")"}, {"font-size", length()}};
        Node words;
        // this-> is required because the local Node named words hides the member function.
        words.text = this->words();
        span.children.push_back(words);
        text.children.push_back(span);
        node->children.push_back(text);
        break;
    }
    }
}

// Text nodes are written escaped. An element with neither children nor text self-closes. Otherwise
// its own text comes first, raw inside CDATA when cdata is set and escaped otherwise, followed by
// its children in order.
void SvgDocumentGenerator::write(const Node& node, std::string& out)
{
    if (node.tag.empty())
    {
        out += escaped(node.text);
        return;
    }
    out += "<" + node.tag;
    for (const auto& [name, value] : node.attributes)
        out += " " + name + "=\"" + escaped(value) + "\"";
    if (node.children.empty() && node.text.empty())
    {
        out += "/>";
        return;
    }
    out += ">";
    if (!node.text.empty())
        out += node.cdata ? "<![CDATA[" + node.text + "]]>" : escaped(node.text);
    for (const auto& child : node.children)
        write(child, out);
    out += "</" + node.tag + ">";
}

std::string SvgDocumentGenerator::next()
{
    Node root;
    root.tag = "svg";
    // Only the default and xlink namespaces are declared, so the prefixes in "x:g" and "svg:rect"
    // stay undeclared.
    root.attributes = {{"xmlns", "http://www.w3.org/2000/svg"}, {"xmlns:xlink", "http://www.w3.org/1999/xlink"}};
    if (chance(85))
    {
        // The root is usually sized with plain integers from 1+pick(400); otherwise it uses any
        // length(), units and extremes included.
        root.attributes.push_back({"width", chance(80) ? std::to_string(1 + pick(400)) : length()});
        root.attributes.push_back({"height", chance(80) ? std::to_string(1 + pick(400)) : length()});
    }
    if (chance(40))
        root.attributes.push_back(
            {"viewBox", chance(80) ? "0 0 " + std::to_string(1 + pick(400)) + " " + std::to_string(1 + pick(400))
                                   : number() + " " + number() + " " + number() + " " + number()});
    for (unsigned n = 1 + pick(8); n > 0; --n)
        root.children.push_back(element(1));
    // The mutations act on the finished tree, pick(4) of them, possibly none, each choosing its
    // own targets.
    for (unsigned n = pick(4); n > 0; --n)
        mutate(root);
    std::string out;
    // The XML declaration is optional so both forms of the document start are tested.
    if (chance(20))
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    write(root, out);
    return out;
}
