#include "editor/background/SvgStyleResolver.h"

#include "editor/background/SvgStyleLookup.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace SvgStyleResolver
{
namespace
{
// Children of the root whose parsing looks properties up (everything else the framework meets
// there it reads as a sheet or passes over).
bool looksUp(const juce::XmlElement& e)
{
    if (SvgTree::isShape(e))
        return true;
    for (const auto* tag : {"use", "g", "svg", "text", "image", "switch", "a"})
        if (SvgTree::dispatchedAs(e, tag))
            return true;
    return false;
}

// The sheet the framework reads in a <defs>: its first child named "style".
juce::XmlElement* sheetOfDefs(const juce::XmlElement& e)
{
    return SvgTree::dispatchedAs(e, "defs") ? e.getChildByName("style") : nullptr;
}

// The sheets in the order the framework reads them, or none when they are not all read, once,
// before the first look-up.
bool sheetsReadFirst(const juce::XmlElement& root, const SvgTree& tree, std::vector<juce::XmlElement*>& sheets)
{
    bool lookedUp = false;
    for (auto* child : root.getChildIterator())
    {
        auto* sheet = SvgTree::dispatchedAs(*child, "style") ? child : sheetOfDefs(*child);
        if (sheet != nullptr)
        {
            if (lookedUp)
                return false;
            sheets.push_back(sheet);
        }
        else if (looksUp(*child))
            lookedUp = true;
    }
    const std::set<const juce::XmlElement*> read(sheets.begin(), sheets.end());
    for (int i = 1; i < tree.size(); ++i)
    {
        const auto& e = *tree[i].element;
        if (e.isTextElement())
            continue;
        if (SvgTree::dispatchedAs(e, "style") && read.count(&e) == 0)
            return false;
        if (const auto* sheet = sheetOfDefs(e); sheet != nullptr && read.count(sheet) == 0)
            return false;
    }
    return true;
}

bool isTextAsker(const juce::XmlElement& e)
{
    return SvgTree::named(e, "text") || SvgTree::namedIgnoringNamespace(e, "tspan");
}
} // namespace

std::unique_ptr<juce::XmlElement> resolveClasses(const juce::XmlElement& root, const SvgTree& tree)
{
    bool anyClass = false;
    for (int i = 0; i < tree.size() && !anyClass; ++i)
        anyClass = tree[i].element->hasAttribute("class");
    std::vector<juce::XmlElement*> sheets;
    if (!anyClass || !sheetsReadFirst(root, tree, sheets))
        return {};

    // The framework puts each sheet it reads before those read earlier.
    double length = 0;
    for (auto* sheet : sheets)
        length += sheet->getAllSubText().length() + 1;
    if (length * static_cast<double>(sheets.size()) > maxWork)
        return {};
    juce::String text;
    for (auto* sheet : sheets)
        text = sheet->getAllSubText() + "\n" + text;
    SvgStyleSheet sheet(text);

    struct Planned
    {
        int node;
        const char* name;
        juce::String value;
    };
    std::vector<Planned> plan;
    // What each class gives each property, found once per class.
    struct Given
    {
        bool known[SvgStyleLookup::numProperties] = {};
        juce::String value[SvgStyleLookup::numProperties];
    };
    std::unordered_map<std::string, Given> byClass;
    double work = length;
    for (int i = 0; i < tree.size(); ++i)
    {
        const auto& e = *tree[i].element;
        // With a style list of its own an element's class is never read.
        if (!e.hasAttribute("class") || e.getStringAttribute("style").isNotEmpty())
            continue;
        const auto className = e.getStringAttribute("class");
        auto& given = byClass[className.toStdString()];
        for (int p = 0; p < SvgStyleLookup::numProperties; ++p)
        {
            const auto property = static_cast<SvgStyleLookup::Property>(p);
            const auto* name = SvgStyleLookup::nameOf(property);
            if (e.hasAttribute(name))
                continue;
            if (!given.known[p])
            {
                const auto defaultValue =
                    property == SvgStyleLookup::fillOpacity ? juce::String() : SvgStyleLookup::defaultOf(property);
                const auto& rules = sheet.rulesFor(className);
                work += rules.compared;
                if (!std::isfinite(rules.work))
                    return {};
                for (const auto& body : rules.bodies)
                {
                    work += SvgStyleSheet::valueWork(body, name);
                    if (!(work <= maxWork))
                        return {};
                    given.value[p] = SvgStyleSheet::valueIn(body, name, defaultValue);
                    if (given.value[p].isNotEmpty())
                        break;
                }
                given.known[p] = true;
            }
            if (given.value[p].isNotEmpty())
                plan.push_back({i, name, given.value[p]});
        }
    }

    // The resolved drawing: a copy without classes, with the planned attributes. Its nodes are
    // the original's, in the same order.
    auto resolved = std::make_unique<juce::XmlElement>(root);
    const SvgTree resolvedTree(*resolved);
    for (int i = 0; i < resolvedTree.size(); ++i)
        while (resolvedTree[i].element->hasAttribute("class"))
            resolvedTree[i].element->removeAttribute("class");
    for (const auto& planned : plan)
        resolvedTree[planned.node].element->setAttribute(planned.name, planned.value);

    // Text looks fill-opacity up with the default "1", which the framework returns from the first
    // rule of a class that lacks it, where shapes pass none: a text (only ever looked up with
    // that default, as are its tspans) whose answer the attributes would change is given its
    // answer as its own attribute, parents before their tspans; then every text is compared.
    SvgStyleLookup before(tree, sheet);
    SvgStyleSheet none;
    auto after = std::make_unique<SvgStyleLookup>(resolvedTree, none);
    for (int i = 0; i < tree.size(); ++i)
    {
        if (!isTextAsker(*tree[i].element))
            continue;
        const auto answer = before.find(i, SvgStyleLookup::fillOpacity, true).value;
        if (after->find(i, SvgStyleLookup::fillOpacity, true).value != answer)
        {
            // Only this text's own answer changes: its ancestors' stay, and its descendants come
            // later in this walk.
            resolvedTree[i].element->setAttribute("fill-opacity", answer);
            after->forget(i, SvgStyleLookup::fillOpacity, true);
        }
    }
    after = std::make_unique<SvgStyleLookup>(resolvedTree, none);
    for (int i = 0; i < tree.size(); ++i)
        if (isTextAsker(*tree[i].element) && before.find(i, SvgStyleLookup::fillOpacity, true).value !=
                                                 after->find(i, SvgStyleLookup::fillOpacity, true).value)
            return {};

    const std::unordered_set<const juce::XmlElement*> read(sheets.begin(), sheets.end());
    for (int i = 0; i < tree.size(); ++i)
        if (read.count(tree[i].element) != 0)
            resolvedTree[i].element->deleteAllChildElements();
    return resolved;
}
} // namespace SvgStyleResolver
