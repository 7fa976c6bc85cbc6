#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

/// Writes SVG documents by their grammar, as an attacker would build them: a tree of the elements
/// drawings use (shapes, groups, nested drawings, text and tspans, <use>, gradients and their
/// stops, clip paths, masks, symbols, style sheets, unknown elements), attributes with lengths,
/// units, transforms, paints, style lists, dash patterns and url() / xlink:href references drawn
/// from a small pool of ids and classes (so that they meet, repeat and form rings), then mutated as
/// a tree: subtrees copied or moved elsewhere, elements repeated many times as siblings, wrapped
/// in deep groups, attributes set to extreme numbers, style sheets nested in style sheets.
/// The same seed gives the same documents on every platform (only the Mersenne Twister's own
/// output is used).
class SvgDocumentGenerator
{
public:
    explicit SvgDocumentGenerator(std::uint32_t seed) : random(seed) {}

    /// The next document: UTF-8 text of a few hundred bytes to a few hundred kilobytes.
    std::string next();

private:
    struct Node
    {
        std::string tag;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text; // for text nodes (tag empty) and style sheets
        bool cdata = false;
        std::vector<Node> children;
    };

    unsigned pick(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(random() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <typename T, std::size_t N> const T& oneOf(const T (&items)[N]) { return items[pick(N)]; }

    Node element(int depth);
    void addAttributes(Node& node);
    void mutate(Node& root);
    Node* randomNode(Node& root, bool elementsOnly);
    static void write(const Node& node, std::string& out);

    std::string number();
    std::string coordinate();
    std::string length();
    std::string lengthList();
    std::string factor();
    std::string transform();
    std::string paint();
    std::string reference();
    std::string dashes();
    std::string styleList();
    std::string sheet();
    std::string pathData();
    std::string points();
    std::string words();

    std::mt19937 random;
};
