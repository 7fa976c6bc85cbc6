#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <unordered_map>
#include <vector>

/// A parsed drawing's nodes (elements and text) in document order, the order in which the
/// framework's id look-up visits them, with what the checks ask of each: its parent and where its
/// subtree ends. Built without recursion; the
/// tree must not change while this is in use.
class SvgTree
{
public:
    struct Node
    {
        juce::XmlElement* element;
        int parent;     // -1 for the root
        int end;        // one past the last node of its subtree
        int depth;      // 0 for the root
    };

    explicit SvgTree(juce::XmlElement& root);

    int size() const { return static_cast<int>(all.size()); }
    const Node& operator[](int i) const { return all[static_cast<size_t>(i)]; }
    /// The child of node `parent` that is `element`, or -1.
    int childIndex(int parent, const juce::XmlElement& element) const;

    /// The elements the framework's look-up of `id` hands to its operation, in that order: it
    /// visits the nodes below the root in document order and stops at the first that carries the
    /// id and is not a <defs>; when the operation refuses that one, the search goes on after its
    /// parent's subtree (the parent's other children are not looked at). -1 when there is none
    /// (first) or no further one (next).
    int firstCandidate(const juce::String& id) const;
    int nextCandidate(const juce::String& id, int refused) const;

    // What the framework takes an element for, each test as the framework makes it.
    /// A shape parsePathElement builds a path from (its name without namespace, as written).
    static bool isShape(const juce::XmlElement& e);
    /// hasTagName: the whole name, any letter case.
    static bool named(const juce::XmlElement& e, const char* name) { return e.hasTagName(name); }
    /// hasTagNameIgnoringNamespace: the whole name in any case, or the name without namespace as written.
    static bool namedIgnoringNamespace(const juce::XmlElement& e, const char* name)
    {
        return e.hasTagNameIgnoringNamespace(name);
    }
    /// The name parseSubElement dispatches on: without namespace, as written.
    static bool dispatchedAs(const juce::XmlElement& e, const char* name)
    {
        return e.getTagNameWithoutNamespace() == name;
    }
    static bool isGradient(const juce::XmlElement& e)
    {
        return e.hasTagNameIgnoringNamespace("linearGradient") || e.hasTagNameIgnoringNamespace("radialGradient");
    }
    /// The id an element's xlink:href names ("#id"), or empty.
    static juce::String linkedId(const juce::XmlElement& e);
    /// The id a url() reference names, as the framework cuts it out of a property's value.
    static juce::String urlId(const juce::String& value);

private:
    std::vector<Node> all;
    std::unordered_map<std::string, std::vector<int>> byId; // candidates' positions, ascending
};
