/*
 * Estimates the work the framework's SVG parser does for a document by walking the pre-built
 * SvgTree along the parser's own route (root svg, groups, shapes, uses, text, switches, clip
 * paths, gradients, style sheets) and adding SvgCostBudget's prices to `cost`. A State goes down
 * the walk, carrying the scale content is flattened at and the chain of sheets read so far; it is
 * passed by reference wherever a sheet read by one child must reach that child's later siblings.
 * Shapes and inherited text-position prices are cached per node, and a sheet is indexed only when
 * a look-up asks for it. Most loops also stop once over() holds, so the walk can end early.
 */
#include "editor/background/SvgParseCost.h"

#include "editor/background/SvgCostBudget.h"
#include "editor/background/SvgDashCheck.h"
#include "editor/background/SvgGeometryCheck.h"
#include "editor/background/SvgNumbers.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace SvgCostBudget;
using Property = SvgStyleLookup::Property;

// Building a shape's path: the text parsed, the points made, and what flattening it costs, which
// grows with the square root of each curve's size at the scale it is flattened at.
struct SvgParseCost::Shape
{
    // Text length of the shape's geometry attribute, points the parser makes, and straight lines
    // among its pieces.
    double characters = 0, points = 0, lines = 0;
    double curveRoots = 0; // sum over its curves of the square root of their size
    double outline = 0;    // length of its control polygon: at least its outline's

    double segments(double scale, double tolerance) const
    {
        return lines + 2 * curveRoots * std::sqrt(std::max(scale, 1.0e-6) / tolerance) + 1;
    }
};

// The framework keeps one text, each sheet it reads put before the others; the sheet to search is
// made of them only when an element with a class is looked up.
struct SvgParseCost::Sheet
{
    // This sheet's own text; older sheets follow through `older`.
    juce::String text;
    std::shared_ptr<const Sheet> older;
    // Its own text plus one newline, added to the older chain's length; it equals the length of
    // the joined text built in sheetOf.
    double length = 0; // of the whole text
    // Built on first need and cached; mutable so a shared const Sheet can still fill it in.
    mutable std::unique_ptr<SvgStyleSheet> built;
};

namespace
{
// The framework strokes and dashes with its measuring tolerance made four times finer.
constexpr double strokeTolerance = 0.6 / 4;

// Percentages are taken against a viewport of 100.
double lengthOf(const juce::XmlElement& e, const char* name)
{
    return SvgNumbers::largestLength(e.getStringAttribute(name), 100);
}
} // namespace

// The lookup starts with the empty sheet; look() hands it the current state's sheet before every
// query.
SvgParseCost::SvgParseCost(const SvgTree& tree, SvgReferenceCheck& references) : tree(tree), references(references)
{
    lookup = std::make_unique<SvgStyleLookup>(tree, noSheet);
}

SvgParseCost::~SvgParseCost() = default;

// The cost is reset on every call, so a counter can be run again with another limit.
double SvgParseCost::count(double newLimit)
{
    limit = newLimit;
    // Reading the text into elements, checking them and destroying them again.
    cost = 0;
    // Text nodes pay a flat read price; elements pay one more price per attribute.
    for (int i = 0; i < tree.size(); ++i)
        cost += tree[i].element->isTextElement() ? perTextRead : perElementRead + tree[i].attributes * perAttributeRead;
    // The root is node 0, at scale 1 and with no sheet read yet.
    parseSVGElement(0, {1.0, nullptr});
    return cost;
}

// Returns the sheet index for a chain, building it at most once per Sheet.
SvgStyleSheet& SvgParseCost::sheetOf(const Sheet* sheet)
{
    if (sheet == nullptr)
        return noSheet;
    if (sheet->built == nullptr)
    {
        // Indexing the sheet here costs more a character than the framework's copying of it.
        cost += sheet->length * perSheetIndexChar;
        // The price is charged before building, so a count already past the limit never pays for
        // the index and gets the empty sheet instead.
        if (over())
            return noSheet;
        juce::String text;
        // Newest sheet first, then each older one, each followed by a newline, matching `length`.
        for (const auto* s = sheet; s != nullptr; s = s->older.get())
            text += s->text + "\n";
        sheet->built = std::make_unique<SvgStyleSheet>(text);
    }
    return *sheet->built;
}

juce::String SvgParseCost::look(int node, Property property, const State& state, bool withDefault)
{
    const auto* sheet = state.sheet.get();
    // The sheet is passed as a provider, so sheetOf builds it only if this query needs the sheet;
    // the pointer tells the lookup which sheet it is.
    lookup->useSheet([this, sheet]() -> SvgStyleSheet& { return sheetOf(sheet); }, sheet);
    const auto answer = lookup->find(node, property, withDefault);
    cost += perLookup + answer.steps * perLookupStep + answer.characters * perLookupCharacter;
    return answer.value;
}

// Price of reading x, y, dx or dy (`which` 0 to 3) for a text node, memoised per node and
// attribute.
double SvgParseCost::inheritedCost(int node, int which)
{
    static const char* const names[] = {"x", "y", "dx", "dy"};
    // The key is unique because `which` is below 4.
    const auto key = static_cast<long long>(node) * 4 + which;
    if (const auto found = inherited.find(key); found != inherited.end())
        return found->second;
    const auto& n = tree[node];
    // Every node on the way pays a scan of its attributes. For a node with 2 attributes and no "x"
    // whose parent has 3 attributes and x="1 2 3", the price is 3 steps plus the parent's 4 steps
    // and 5 characters.
    double price = (1 + n.attributes) * perLookupStep;
    if (n.element->hasAttribute(names[which]))
        price += n.element->getStringAttribute(names[which]).length() * perPathChar; // read as a list
    else if (n.parent >= 0)
        price += inheritedCost(n.parent, which);
    return inherited[key] = price;
}

// Geometry counts for a shape node, computed once per node; the Shape lives on the heap, so the
// returned reference stays valid as the map grows.
const SvgParseCost::Shape& SvgParseCost::shapeOf(int node)
{
    if (const auto found = shapes.find(node); found != shapes.end())
        return *found->second;
    auto shape = std::make_unique<Shape>();
    const auto& e = *tree[node].element;
    const auto tag = e.getTagNameWithoutNamespace();
    if (tag == "path")
    {
        const auto d = e.getStringAttribute("d");
        shape->characters = d.length();
        // Counted from the path the framework's own parser makes from `d`.
        const auto parts = SvgNumbers::partsOf(juce::Drawable::parseSVGPath(d));
        shape->points = parts.points;
        shape->lines = parts.lines;
        shape->curveRoots = parts.curveRoots;
        shape->outline = parts.controlLength;
    }
    else if (tag == "polyline" || tag == "polygon")
    {
        const auto points = e.getStringAttribute("points");
        shape->characters = points.length();
        // Two numbers per point plus one; "0,0 10,0 10,10" gives 6/2 + 1 = 4 points and lines.
        shape->lines = shape->points = static_cast<double>(SvgNumbers::listNumbers(points, 1u << 30).size()) / 2 + 1;
        // Each line is counted at twice SvgGeometryCheck::maxExtent rather than read from its
        // coordinates.
        shape->outline = shape->lines * 2 * SvgGeometryCheck::maxExtent;
    }
    else
    {
        // Rectangles (four lines, or with rounded corners four quarter curves too), lines, and
        // circles and ellipses (four curves each as wide as the shape).
        double size = 0;
        // Curve size comes only from dimensions and radii; positions below widen only the outline.
        for (const auto* name : {"width", "height", "rx", "ry", "r"})
            size = std::max(size, lengthOf(e, name));
        shape->points = 13;
        shape->lines = 5;
        if (tag == "circle" || tag == "ellipse" || (tag == "rect" && (e.hasAttribute("rx") || e.hasAttribute("ry"))))
            shape->curveRoots = 4 * std::sqrt(2 * size);
        for (const auto* name : {"x", "y", "cx", "cy", "x1", "y1", "x2", "y2"})
            size = std::max(size, lengthOf(e, name));
        shape->outline = 16 * size;
    }
    return *shapes.emplace(node, std::move(shape)).first->second;
}

// A copy of the state with its scale multiplied by the transform's; a list transformReach rejects
// leaves the scale unchanged.
SvgParseCost::State SvgParseCost::transformed(int node, const State& state) const
{
    State inner = state;
    SvgNumbers::Reach reach;
    if (SvgNumbers::transformReach(tree[node].element->getStringAttribute("transform"), SvgGeometryCheck::maxExtent,
                                   reach))
        inner.scale *= reach.scale;
    return inner;
}

bool SvgParseCost::parseSVGElement(int node, State state)
{
    cost += perDrawable;
    const auto& e = *tree[node].element;
    if (e.hasAttribute("transform"))
        state = transformed(node, state);
    const auto box = SvgNumbers::listNumbers(e.getStringAttribute("viewBox"), 4);
    // Only a viewBox with four numbers and positive width and height rescales.
    if (box.size() == 4 && box[2] > 0 && box[3] > 0)
    {
        // Width and height count as at least 100. With width 200, no height and viewBox "0 0 50
        // 100", the ratios are 4 and 1, and the larger one, 4, is used.
        const auto width = std::max(100.0, lengthOf(e, "width")), height = std::max(100.0, lengthOf(e, "height"));
        state.scale *= std::max(width / box[2], height / box[3]);
    }
    parseSubElements(node, state, true);
    return true;
}

// Walks the direct children of `node`: tree[child].end is the index just past that child's
// subtree.
int SvgParseCost::parseSubElements(int node, State& state, bool parseClip)
{
    int made = 0;
    // The state is shared by reference, so a style sheet one child reads is seen by its later
    // siblings.
    for (int child = node + 1; child < tree[node].end && !over(); child = tree[child].end)
    {
        cost += perNode;
        if (parseSubElement(child, state))
        {
            ++made;
            look(child, SvgStyleLookup::display, state);
            if (parseClip)
                parseClipPath(child, state);
        }
    }
    // Each sibling is priced against every other, so n children add n*n pair prices.
    cost += perChildPair * made * static_cast<double>(made);
    return made;
}

// True when the element makes a drawable. The order of the checks decides which reading wins.
bool SvgParseCost::parseSubElement(int node, State& state)
{
    const auto& e = *tree[node].element;
    if (e.isTextElement())
        return false;
    int shapeNode = -1;
    if (parsePathElement(node, state, shapeNode))
    {
        parseShape(node, state, shapeNode);
        return true;
    }
    if (SvgTree::dispatchedAs(e, "g") || SvgTree::dispatchedAs(e, "a"))
        return parseGroupElement(node, state, true);
    if (SvgTree::dispatchedAs(e, "svg"))
        return parseSVGElement(node, state);
    if (SvgTree::dispatchedAs(e, "text"))
        return parseText(node, state, true);
    if (SvgTree::dispatchedAs(e, "switch"))
    {
        // Only the first g child of a switch is read.
        if (const auto* group = e.getChildByName("g"))
            return parseGroupElement(tree.childIndex(node, *group), state, true);
        return false;
    }
    if (SvgTree::dispatchedAs(e, "use"))
    {
        // Not a path: as text, else as an image (none are left).
        if (parseText(node, state, false))
            return true;
        if (SvgTree::named(e, "use"))
            cost += references.resolve(SvgTree::linkedId(e), SvgReferenceCheck::image).work * perSearchStep;
        return false;
    }
    if (SvgTree::dispatchedAs(e, "style"))
        readSheet(e, state);
    else if (SvgTree::dispatchedAs(e, "defs"))
        if (const auto* sheet = e.getChildByName("style"))
            readSheet(*sheet, state);
    return false;
}

// Finds the element that holds the geometry: the node itself, or the path a use links to. Its text
// is priced again for every use.
bool SvgParseCost::parsePathElement(int node, State& state, int& shapeNode)
{
    const auto& e = *tree[node].element;
    if (SvgTree::isShape(e))
        shapeNode = node;
    else if (SvgTree::dispatchedAs(e, "use"))
    {
        const auto id = SvgTree::linkedId(e);
        if (id.isEmpty())
            return false;
        const auto& found = references.resolve(id, SvgReferenceCheck::path);
        cost += found.work * perSearchStep;
        if (found.node < 0)
            return false;
        shapeNode = found.node;
    }
    else
        return false;
    const auto& shape = shapeOf(shapeNode);
    cost += shape.characters * perPathChar + shape.points * perPathPoint;
    // Only path elements look up fill-rule.
    if (SvgTree::dispatchedAs(*tree[shapeNode].element, "path"))
        look(shapeNode, SvgStyleLookup::fillRule, state);
    return true;
}

// With a transform it recurses once on a copy, so a sheet read inside a transformed group stays
// there, while an untransformed group shares its caller's state.
bool SvgParseCost::parseGroupElement(int node, State& state, bool parseTransform)
{
    if (parseTransform && tree[node].element->hasAttribute("transform"))
    {
        auto inner = transformed(node, state);
        return parseGroupElement(node, inner, false);
    }
    cost += perDrawable;
    parseSubElements(node, state, true);
    return true;
}

// Transform and styles come from `node`; geometry comes from `shapeNode`, which differs when
// `node` is a use.
void SvgParseCost::parseShape(int node, const State& outer, int shapeNode)
{
    const auto state = tree[node].element->hasAttribute("transform") ? transformed(node, outer) : outer;
    const auto& shape = shapeOf(shapeNode);
    cost += perDrawable + shape.points * perPathPoint;

    look(node, SvgStyleLookup::fillOpacity, state);
    look(node, SvgStyleLookup::opacity, state);
    pathFill(node, SvgStyleLookup::fill, state);

    const auto strokeValue = look(node, SvgStyleLookup::stroke, state);
    double thickness = 0;
    if (strokeValue.isNotEmpty() && !strokeValue.equalsIgnoreCase("none"))
    {
        look(node, SvgStyleLookup::strokeOpacity, state);
        look(node, SvgStyleLookup::opacity, state);
        pathFill(node, SvgStyleLookup::stroke, state);
        // Default included, so a stroke with no width still gets the default thickness.
        thickness = SvgNumbers::largestLength(look(node, SvgStyleLookup::strokeWidth, state, true), 100);
        look(node, SvgStyleLookup::strokeLinejoin, state);
        look(node, SvgStyleLookup::strokeLinecap, state);
        if (thickness > 0)
            cost += shape.segments(state.scale, strokeTolerance) * perStrokeSegment;
    }
    // Looked up whether or not there is a stroke; it is priced only with a positive thickness.
    const auto dashes = look(node, SvgStyleLookup::strokeDasharray, state);
    if (thickness > 0 && dashes.isNotEmpty() && !dashes.equalsIgnoreCase("none") && !dashes.equalsIgnoreCase("null"))
    {
        const auto lengths = SvgNumbers::listNumbers(dashes, 1024);
        double sum = 0;
        for (const auto d : lengths)
            sum += std::max(d, 0.001);
        if (sum > 0)
        {
            // A pattern needing more dashes is drawn solid (SvgDashCheck).
            const auto count = std::min(static_cast<double>(lengths.size()) * shape.outline * state.scale / sum,
                                        SvgDashCheck::maxDashes) +
                               1;
            cost += shape.segments(state.scale, strokeTolerance) * perStrokeSegment + count * perDash;
        }
    }
}

// Prices a fill or stroke: a url() reaching a gradient is priced as one, and anything else falls
// back to a colour.
void SvgParseCost::pathFill(int node, Property property, const State& state)
{
    const auto id = SvgTree::urlId(look(node, property, state));
    if (id.isNotEmpty())
    {
        // Candidates for the id are tried in order; the first gradient ends the search.
        for (int c = tree.firstCandidate(id); c >= 0 && !over(); c = tree.nextCandidate(id, c))
        {
            cost += tree.searchWork(c) * perSearchStep;
            if (SvgTree::isGradient(*tree[c].element))
            {
                gradient(c, state);
                return;
            }
        }
        // A look-up that finds nothing visits the whole document.
        cost += tree.searchWork(tree.size()) * perSearchStep;
    }
    colour(node, property, state);
}

// Stops from the linked gradient come first, then the node's own stops are added after them.
void SvgParseCost::gradient(int node, const State& state)
{
    int stops = 0;
    const auto linked = SvgTree::linkedId(*tree[node].element);
    if (linked.isNotEmpty())
    {
        // The first linked candidate with any stops supplies them.
        for (int c = tree.firstCandidate(linked); c >= 0 && !over(); c = tree.nextCandidate(linked, c))
        {
            cost += tree.searchWork(c) * perSearchStep;
            stops = addStops(c, state, 0);
            if (stops > 0)
                break;
        }
        if (stops == 0)
            cost += tree.searchWork(tree.size()) * perSearchStep;
    }
    // Starting from the linked count makes the node's own stops pay for shifting past the linked
    // ones.
    addStops(node, state, stops);
}

// Returns only the stops this node adds.
int SvgParseCost::addStops(int node, const State& state, int before)
{
    int stops = before;
    for (int child = node + 1; child < tree[node].end && !over(); child = tree[child].end)
    {
        cost += perNode;
        if (!SvgTree::named(*tree[child].element, "stop"))
            continue;
        colour(child, SvgStyleLookup::stopColor, state);
        look(child, SvgStyleLookup::stopOpacity, state, true);
        // Each stop is inserted in order among those before it.
        cost += perStop + perStopShift * stops;
        ++stops;
    }
    return stops - before;
}

// Only "inherit" costs more: the nearest ancestor with a non-empty value is read the same way, so
// chains of inherit are followed upward.
void SvgParseCost::colour(int node, Property property, const State& state)
{
    if (look(node, property, state) != "inherit")
        return;
    for (int p = tree[node].parent; p >= 0 && !over(); p = tree[p].parent)
        if (look(p, property, state).isNotEmpty())
        {
            colour(p, property, state);
            return;
        }
}

// Returns whether text was made. A transform is applied once on a copy, as for groups.
bool SvgParseCost::parseText(int node, State& state, bool parseTransform)
{
    const auto& e = *tree[node].element;
    if (parseTransform && e.hasAttribute("transform"))
    {
        auto inner = transformed(node, state);
        return parseText(node, inner, false);
    }
    if (SvgTree::named(e, "use"))
    {
        // A use is priced as the text it links to, with that element's own transform.
        const auto& found = references.resolve(SvgTree::linkedId(e), SvgReferenceCheck::text);
        cost += found.work * perSearchStep;
        return found.node >= 0 && parseText(found.node, state, true);
    }
    if (!SvgTree::named(e, "text") && !SvgTree::namedIgnoringNamespace(e, "tspan"))
        return false;

    // x, y, dx and dy from the nearest element that has them, each read as a list.
    for (int which = 0; which < 4; ++which)
        cost += inheritedCost(node, which);
    for (const auto property : {SvgStyleLookup::fontFamily, SvgStyleLookup::fontStyle, SvgStyleLookup::fontWeight,
                                SvgStyleLookup::textAnchor})
        look(node, property, state);
    look(node, SvgStyleLookup::fontSize, state, true);
    cost += perDrawable;

    int made = 0;
    for (int child = node + 1; child < tree[node].end && !over(); child = tree[child].end)
    {
        const auto& c = *tree[child].element;
        cost += perNode;
        if (c.isTextElement())
        {
            // Each text run prices its characters and reads fill and fill-opacity on the enclosing
            // text element.
            cost += perDrawable + perTextRun + c.getText().length() * perTextChar;
            colour(node, SvgStyleLookup::fill, state);
            look(node, SvgStyleLookup::fillOpacity, state, true);
            ++made;
        }
        else if (SvgTree::namedIgnoringNamespace(c, "tspan"))
        {
            // A tspan is read with the same state and counts as one more drawable.
            parseText(child, state, true);
            ++made;
        }
    }
    cost += perChildPair * made * static_cast<double>(made);
    return true;
}

// Reads a clip path once per element that names one; `parseClip` is false inside, so clip paths
// named within it are not followed.
void SvgParseCost::parseClipPath(int node, State& state)
{
    const auto id = SvgTree::urlId(look(node, SvgStyleLookup::clipPath, state));
    if (id.isEmpty())
        return;
    for (int c = tree.firstCandidate(id); c >= 0 && !over(); c = tree.nextCandidate(id, c))
    {
        cost += tree.searchWork(c) * perSearchStep;
        if (!SvgTree::namedIgnoringNamespace(*tree[c].element, "clipPath"))
            continue;
        // Its whole content is parsed again for every element that takes the clip path, with
        // the state of the element's parent (a sheet read in there stays read).
        cost += perDrawable;
        // The first clipPath candidate whose content makes a drawable ends the search; otherwise
        // the full-document search is charged.
        if (parseSubElements(c, state, false) > 0)
            return;
    }
    cost += tree.searchWork(tree.size()) * perSearchStep;
}

// Adds a sheet in front of those already read and charges for copying the whole chain.
void SvgParseCost::readSheet(const juce::XmlElement& sheet, State& state)
{
    auto read = std::make_shared<Sheet>();
    read->text = sheet.getAllSubText();
    // The length includes every older sheet, so n sheets of equal size cost about n*n/2 times one
    // sheet.
    read->length = read->text.length() + 1 + (state.sheet != nullptr ? state.sheet->length : 0);
    read->older = state.sheet;
    // The framework puts it before all it has read so far, copying both.
    cost += read->length * perSheetChar;
    // Kept to the end: look-ups know a sheet by its address.
    readSheets.push_back(read);
    // Later siblings see the new sheet through the shared state.
    state.sheet = std::move(read);
}
