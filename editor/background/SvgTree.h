#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/// A parsed drawing's nodes (elements and text) in document order, with each node's parent and
/// where its subtree ends. Built without recursion; the tree must not change while this is in use.
class SvgTree
{
public:
    struct Node
    {
        juce::XmlElement* element;
        int parent; // -1 for the root
        int end;    // one past the last node of its subtree
    };

    explicit SvgTree(juce::XmlElement& root);

    int size() const { return static_cast<int>(all.size()); }
    const Node& operator[](int i) const { return all[static_cast<size_t>(i)]; }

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

private:
    std::vector<Node> all;
};
