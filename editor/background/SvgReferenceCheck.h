#pragma once

#include "editor/background/SvgTree.h"

#include <map>
#include <utility>

/// What the framework's <use> finds, found the way it finds it, and the refusal of drawings whose
/// <use> elements would send it round a ring.
///
/// The framework draws a <use> three ways, each a look-up of the id its xlink:href names
/// (SvgTree::firstCandidate, nextCandidate) with an operation that takes or refuses each element
/// found: as a path (a shape, or a <use> that itself resolves to one), as text (<text> or
/// <tspan>, or a <use> resolving to one) and as an image (a <use> resolving to an <image>). An
/// element refused hands the search on, so the element found is not always the first with the id:
/// `<mask id="a"/>...<use id="a" xlink:href="#a"/>` finds the <use> itself. Each resolution is
/// followed here exactly, by id and kind, once.
class SvgReferenceCheck
{
public:
    enum Kind
    {
        path,
        text,
        image,
        numKinds
    };

    /// Longest chain of <use> elements naming one another accepted: the framework recurses a few
    /// frames per link.
    static constexpr int maxChain = 32;

    struct Resolution
    {
        int node = -1;    // the element drawn, or -1 when nothing is
        bool ends = true; // false when resolving it goes round a ring or down a chain past maxChain
        int chain = 0;    // <use> elements followed on the way
    };

    /// `tree` must outlive this.
    explicit SvgReferenceCheck(const SvgTree& tree) : tree(tree) {}

    /// True when no <use> in the drawing, looked up any of the three ways, goes round a ring or
    /// down a chain longer than maxChain.
    bool usesEnd();

    /// What looking up `id` for a <use> drawn as `kind` finds.
    const Resolution& resolve(const juce::String& id, Kind kind);

private:
    const Resolution& resolve(const juce::String& id, Kind kind, int depth);

    const SvgTree& tree;
    std::map<std::pair<juce::String, int>, Resolution> known;
    std::map<std::pair<juce::String, int>, bool> resolving;
};
