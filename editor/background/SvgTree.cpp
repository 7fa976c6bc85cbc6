#include "editor/background/SvgTree.h"

#include <algorithm>

SvgTree::SvgTree(juce::XmlElement& root)
{
    struct Pending
    {
        juce::XmlElement* element;
        int parent, depth;
    };
    std::vector<Pending> pending{{&root, -1, 0}};
    std::vector<juce::XmlElement*> children;
    while (!pending.empty())
    {
        const auto [element, parent, depth] = pending.back();
        pending.pop_back();
        const int i = size();
        all.push_back({element, parent, i + 1, depth});
        if (i > 0 && element->hasAttribute("id") && !named(*element, "defs"))
            byId[element->getStringAttribute("id").toStdString()].push_back(i);
        children.clear();
        for (auto* child : element->getChildIterator())
            children.push_back(child);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back({*c, i, depth + 1});
    }
    // Subtrees end where the next node that is not a descendant begins.
    for (int i = size() - 1; i > 0; --i)
    {
        auto& parent = all[static_cast<size_t>(all[static_cast<size_t>(i)].parent)];
        parent.end = std::max(parent.end, all[static_cast<size_t>(i)].end);
    }
}

int SvgTree::childIndex(int parent, const juce::XmlElement& element) const
{
    for (int child = parent + 1; child < all[static_cast<size_t>(parent)].end;
         child = all[static_cast<size_t>(child)].end)
        if (all[static_cast<size_t>(child)].element == &element)
            return child;
    return -1;
}

int SvgTree::firstCandidate(const juce::String& id) const
{
    const auto found = byId.find(id.toStdString());
    return found == byId.end() ? -1 : found->second.front();
}

int SvgTree::nextCandidate(const juce::String& id, int refused) const
{
    const auto parent = all[static_cast<size_t>(refused)].parent;
    if (parent <= 0)
        return -1; // the root's own loop hands on what the operation said
    const auto found = byId.find(id.toStdString());
    if (found == byId.end())
        return -1;
    const auto& positions = found->second;
    const auto next = std::lower_bound(positions.begin(), positions.end(), all[static_cast<size_t>(parent)].end);
    return next == positions.end() ? -1 : *next;
}

bool SvgTree::isShape(const juce::XmlElement& e)
{
    const auto tag = e.getTagNameWithoutNamespace();
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
           tag == "polyline" || tag == "polygon";
}

juce::String SvgTree::linkedId(const juce::XmlElement& e)
{
    const auto link = e.getStringAttribute("xlink:href");
    return link.startsWithChar('#') ? link.substring(1) : juce::String();
}

juce::String SvgTree::urlId(const juce::String& value)
{
    if (value.startsWithIgnoreCase("url"))
        return value.fromFirstOccurrenceOf("#", false, false).upToLastOccurrenceOf(")", false, false).trim();
    return {};
}
