/*
 * Answers a style look-up for one node of an SvgTree by checking, in order, the element's own
 * attribute, its style list, its class rules in the sheet, and then the same look-up on its
 * parent. Answers for elements with children are cached in `known`, keyed by node, property and
 * whether a default was asked for. The sheet is fetched from `source` only when a look-up first
 * reaches an element with a class. useSheet replaces that source, and forget drops a single cached
 * answer.
 */
#include "editor/background/SvgStyleLookup.h"

const char* SvgStyleLookup::nameOf(Property property)
{
    static const char* const names[numProperties] = {
        "display",         "fill-rule",        "fill",        "fill-opacity", "opacity",      "stroke",
        "stroke-opacity",  "stroke-dasharray", "clip-path",   "stop-color",   "stop-opacity", "stroke-width",
        "stroke-linejoin", "stroke-linecap",   "text-anchor", "font-family",  "font-style",   "font-weight",
        "font-size"};
    // The strings must stay in the enum's order, and `property` must be below numProperties.
    return names[property];
}

juce::String SvgStyleLookup::defaultOf(Property property)
{
    switch (property)
    {
    case fillOpacity:
    case stopOpacity:
    case strokeWidth:
        return "1";
    case fontSize:
        return "15";
    default:
        return {};
    }
}

SvgStyleLookup::SvgStyleLookup(const SvgTree& tree, SvgStyleSheet& sheet)
    : tree(tree), source([&sheet]() -> SvgStyleSheet& { return sheet; }), identity(&sheet)
{
}

SvgStyleLookup::SvgStyleLookup(const SvgTree& tree, SheetSource source, const void* sheetIdentity)
    : tree(tree), source(std::move(source)), identity(sheetIdentity)
{
}

void SvgStyleLookup::useSheet(SheetSource newSource, const void* sheetIdentity)
{
    // An unchanged identity keeps both the sheet and the cached answers. Otherwise the next class
    // look-up calls the new source, and answers that may have come from the old sheet are dropped.
    if (identity != sheetIdentity)
    {
        source = std::move(newSource);
        identity = sheetIdentity;
        sheet = nullptr;
        known.clear();
    }
}

SvgStyleLookup::Answer SvgStyleLookup::find(int node, Property property, bool withDefault)
{
    // Elements without children are asked about by themselves alone: not worth remembering.
    const bool remember = tree[node].end > node + 1;
    // For example, node 3 with fill (2) and a default gives (3 * 19 + 2) * 2 + 1 = 119.
    const auto key = keyOf(node, property, withDefault);
    if (remember)
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    const auto done = [&](const Answer& answer) -> Answer
    {
        if (remember)
            known[key] = answer;
        return answer;
    };

    const auto& n = tree[node];
    const auto& e = *n.element;
    const auto* name = nameOf(property);
    const auto defaultValue = withDefault ? defaultOf(property) : juce::String();
    Answer answer;
    // An own attribute wins even when its value is empty.
    if (e.hasAttribute(name))
    {
        answer.value = e.getStringAttribute(name);
        return done(answer);
    }
    const auto style = e.getStringAttribute("style");
    if (style.isNotEmpty())
    {
        // No default is passed here, so an empty result falls through to the parent. The class is
        // skipped whenever a style list exists.
        answer.value = SvgStyleSheet::valueIn(style, name, {});
        if (answer.value.isNotEmpty())
            return done(answer);
    }
    else if (e.hasAttribute("class"))
    {
        if (sheet == nullptr)
            sheet = &source();
        const auto& rules = sheet->rulesFor(e.getStringAttribute("class"));
        for (const auto& rule : rules.bodies)
        {
            // With a non-empty default, a rule that lacks the property yields the default and ends
            // the search.
            answer.value = SvgStyleSheet::valueIn(rule, name, defaultValue);
            if (answer.value.isNotEmpty())
                return done(answer);
        }
    }
    if (n.parent >= 0)
    {
        // The recursion caches each ancestor's answer, so siblings that ask the same thing reach
        // the cache.
        const auto above = find(n.parent, property, withDefault);
        answer.value = above.value;
    }
    else
        answer.value = defaultValue;
    return done(answer);
}

void SvgStyleLookup::forget(int node, Property property, bool withDefault)
{
    // Only this key is erased. Cached answers of descendants that came through this node stay.
    known.erase(keyOf(node, property, withDefault));
}
