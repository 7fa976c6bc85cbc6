#include "editor/background/SvgReferenceCheck.h"

#include <algorithm>

bool SvgReferenceCheck::usesEnd()
{
    for (int i = 0; i < tree.size(); ++i)
    {
        const auto& e = *tree[i].element;
        // As a path the framework takes a <use> by its name without namespace, as text or image
        // by its whole name: every element either way is followed every way.
        if (e.isTextElement() || !(SvgTree::dispatchedAs(e, "use") || SvgTree::named(e, "use")))
            continue;
        const auto id = SvgTree::linkedId(e);
        if (id.isNotEmpty())
            for (int kind = 0; kind < numKinds; ++kind)
                if (!resolve(id, static_cast<Kind>(kind)).ends)
                    return false;
    }
    return true;
}

const SvgReferenceCheck::Resolution& SvgReferenceCheck::resolve(const juce::String& id, Kind kind)
{
    return resolve(id, kind, 0);
}

const SvgReferenceCheck::Resolution& SvgReferenceCheck::resolve(const juce::String& id, Kind kind, int depth)
{
    static const Resolution endless{-1, false};
    const auto key = std::make_pair(id, static_cast<int>(kind));
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    if (resolving[key] || depth > maxChain)
        return endless;
    resolving[key] = true;

    Resolution r;
    for (int c = tree.firstCandidate(id); c >= 0 && r.node < 0; c = tree.nextCandidate(id, c))
    {
        const auto& m = *tree[c].element;
        // A <use> found hands the look-up on to what it names, the same way.
        const bool link = kind == path ? SvgTree::dispatchedAs(m, "use") : SvgTree::named(m, "use");
        if (link)
        {
            const auto next = SvgTree::linkedId(m);
            if (next.isEmpty())
                continue;
            const auto& onward = resolve(next, kind, depth + 1);
            // The framework follows the whole chain again from every <use> on it.
            if (!onward.ends || onward.chain + 1 > maxChain)
            {
                r.ends = false;
                break;
            }
            r.node = onward.node;
            r.chain = std::max(r.chain, onward.chain + 1);
        }
        else if (kind == path && SvgTree::isShape(m))
            r.node = c;
        else if (kind == text && (SvgTree::named(m, "text") || SvgTree::namedIgnoringNamespace(m, "tspan")))
            r.node = c;
        // Images are gone before this is asked: an image look-up finds nothing.
    }
    resolving[key] = false;
    return known[key] = r;
}
