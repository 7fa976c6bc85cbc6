/*
 * Sets clip-path none on each element below a clipPath, walking the tree with an explicit stack
 * rather than recursion.
 */
#include "editor/background/SvgClipPathCheck.h"

#include "editor/background/SvgTree.h"

#include <utility>
#include <vector>

namespace SvgClipPathCheck
{
void unclipClipPaths(juce::XmlElement& root)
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
                pending.push_back({child, insideClipPath || SvgTree::namedIgnoringNamespace(*e, "clipPath")});
    }
}
} // namespace SvgClipPathCheck
