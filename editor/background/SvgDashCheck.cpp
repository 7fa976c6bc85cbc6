/*
 * Decides whether a dash pattern would lay more than maxDashes dashes along the drawing's longest
 * outline, and rewrites each such pattern to none in attributes, style lists and style sheets. The
 * tree is walked with an explicit stack, and a style sheet is handled as one text.
 */
#include "editor/background/SvgDashCheck.h"

#include "editor/background/SvgNumbers.h"
#include "editor/background/SvgTree.h"

#include <cmath>
#include <vector>

namespace SvgDashCheck
{
bool isDrawable(const juce::String& value, double longestOutline)
{
    const auto text = value.trim();
    if (text.isEmpty() || text.equalsIgnoreCase("none") || text.equalsIgnoreCase("null"))
        return true;
    // Reading stops at 1024 numbers, and a list that reaches that count is refused without being
    // measured.
    auto dashes = SvgNumbers::listNumbers(text, 1024);
    if (dashes.size() >= 1024)
        return false;
    // An empty list or a single entry at or below zero is accepted as drawable.
    if (dashes.empty() || (dashes.size() == 1 && static_cast<float>(dashes[0]) <= 0))
        return true;
    double sum = 0;
    for (auto d : dashes)
    {
        if (!std::isfinite(static_cast<float>(d)))
            return false;
        // Entries at or below zero count as 0.001 so each still adds length; e.g. "5 5" along an
        // outline of 1e6 gives 2 * 1e6 / 10 = 200000 dashes, above maxDashes, so it is refused.
        sum += static_cast<float>(d) <= 0 ? 0.001 : d;
    }
    const auto count = static_cast<double>(dashes.size());
    return sum >= 0.01 && count * longestOutline / sum <= maxDashes;
}

void solidifyFineDashes(juce::XmlElement& root, double longestOutline)
{
    const auto keep = [longestOutline](const juce::String& v) { return isDrawable(v, longestOutline); };
    std::vector<juce::XmlElement*> pending{&root};
    while (!pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (SvgTree::namedIgnoringNamespace(*e, "style"))
        {
            // A sheet is read whole, whatever elements it holds (a sheet inside it among them):
            // it is rewritten as one text, and nothing inside it is visited again.
            const auto text = e->getAllSubText();
            const auto safe = SvgNumbers::replaceStyleValues(text, "stroke-dasharray", keep);
            if (safe != text)
            {
                e->deleteAllChildElements();
                e->addChildElement(juce::XmlElement::createTextElement(safe));
            }
            continue;
        }
        if (e->hasAttribute("stroke-dasharray") && !keep(e->getStringAttribute("stroke-dasharray")))
            e->setAttribute("stroke-dasharray", "none");
        // A style list is set again only when replaceStyleValues changed it, so an element
        // otherwise keeps its exact text.
        if (e->hasAttribute("style"))
        {
            const auto style = e->getStringAttribute("style");
            const auto safe = SvgNumbers::replaceStyleValues(style, "stroke-dasharray", keep);
            if (safe != style)
                e->setAttribute("style", safe);
        }
        for (auto* child : e->getChildIterator())
            pending.push_back(child);
    }
}
} // namespace SvgDashCheck
