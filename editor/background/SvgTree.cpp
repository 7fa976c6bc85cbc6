/*
 * Flattens an XML element tree into a vector in document order, using an explicit stack instead of
 * recursion, then a backward pass sets where each node's subtree ends. isShape compares the
 * namespace-free tag with the seven shape names.
 */
#include "editor/background/SvgTree.h"

#include <algorithm>

SvgTree::SvgTree(juce::XmlElement& root)
{
    struct Pending
    {
        juce::XmlElement* element;
        int parent;
    };
    std::vector<Pending> pending{{&root, -1}};
    std::vector<juce::XmlElement*> children;
    while (!pending.empty())
    {
        const auto [element, parent] = pending.back();
        pending.pop_back();
        const int i = size();
        // end starts one past the node itself, which is already correct for a leaf; the backward
        // pass below widens it for ancestors.
        all.push_back({element, parent, i + 1});
        children.clear();
        for (auto* child : element->getChildIterator())
            children.push_back(child);
        // Children are pushed in reverse so the first child is popped next, which keeps document
        // order.
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back({*c, i});
    }
    // Subtrees end where the next node that is not a descendant begins.
    for (int i = size() - 1; i > 0; --i)
    {
        // Children always come after their parents, so walking backwards settles each node's end
        // before its parent is visited. For example, a root with leaf children a and b gets
        // indices 0, 1 and 2, and b's end of 3 raises the root's end to 3.
        auto& parent = all[static_cast<size_t>(all[static_cast<size_t>(i)].parent)];
        parent.end = std::max(parent.end, all[static_cast<size_t>(i)].end);
    }
}

bool SvgTree::isShape(const juce::XmlElement& e)
{
    const auto tag = e.getTagNameWithoutNamespace();
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" ||
           tag == "polyline" || tag == "polygon";
}
