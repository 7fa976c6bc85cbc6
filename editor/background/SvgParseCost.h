#pragma once

#include "editor/background/SvgReferenceCheck.h"
#include "editor/background/SvgStyleLookup.h"
#include "editor/background/SvgTree.h"

#include <memory>
#include <unordered_map>
#include <vector>

/// What the framework's SVG parser (Drawable::createFromSVG) will spend on a drawing, counted
/// before it sees it, at SvgCostBudget's prices.
///
/// The count follows the parser's own walk, function by function: the children it visits and the
/// drawables it makes (each group paying for its children's bounds, as they are added and as
/// they are destroyed), every property it looks up and on which element (SvgStyleLookup, with
/// the sheet it has read by then: every <style> it meets, where it meets it), every id it looks
/// up and what it then builds from what it finds (a gradient's stops, a clip path's whole
/// content once for every element that inherits the reference, a <use>'s target), path data,
/// strokes and dashes flattened at the scale the transforms above give, and text. What the
/// parser decides from a value (a fill that is a url(), a stroke that is none), this count
/// decides from the same value. It stops as soon as the count passes the limit, so counting
/// never costs more than a fraction of what it counts.
///
/// Needs a drawing whose <use> elements end (SvgReferenceCheck::usesEnd), whose clip paths'
/// content is unclipped (SvgClipPathCheck) and without <image> elements; its numbers need not be
/// checked yet (a length past all bounds only makes the count infinite).
class SvgParseCost
{
public:
    /// `tree` and `references` must outlive this.
    SvgParseCost(const SvgTree& tree, SvgReferenceCheck& references);
    ~SvgParseCost();

    /// The parser's cost of the drawing, in nanoseconds at SvgCostBudget's prices; once it
    /// passes `limit` the count stops and the result is only known to be over it.
    double count(double limit);

private:
    struct Sheet; // the <style> texts read so far, the latest first
    struct State
    {
        double scale;                       // the largest stretch of the transforms above
        std::shared_ptr<const Sheet> sheet; // what the framework has read from <style> elements so far
    };
    struct Shape; // what building one shape's path costs

    bool over() const { return cost > limit; }
    juce::String look(int node, SvgStyleLookup::Property property, const State& state, bool withDefault = false);
    double inheritedCost(int node, int which);
    const Shape& shapeOf(int node);

    bool parseSVGElement(int node, State state);
    int parseSubElements(int node, State& state, bool parseClip);
    bool parseSubElement(int node, State& state);
    bool parsePathElement(int node, State& state, int& shapeNode);
    bool parseGroupElement(int node, State& state, bool parseTransform);
    void parseShape(int node, const State& state, int shapeNode);
    void pathFill(int node, SvgStyleLookup::Property property, const State& state);
    void gradient(int node, const State& state);
    int addStops(int node, const State& state, int before);
    void colour(int node, SvgStyleLookup::Property property, const State& state);
    bool parseText(int node, State& state, bool parseTransform);
    void parseClipPath(int node, State& state);
    void readSheet(const juce::XmlElement& sheet, State& state);
    State transformed(int node, const State& state) const;
    SvgStyleSheet& sheetOf(const Sheet* sheet);

    const SvgTree& tree;
    SvgReferenceCheck& references;
    SvgStyleSheet noSheet;
    std::vector<std::shared_ptr<const Sheet>> readSheets;
    std::unique_ptr<SvgStyleLookup> lookup;
    std::unordered_map<int, std::unique_ptr<Shape>> shapes;
    std::unordered_map<long long, double> inherited;
    double cost = 0, limit = 0;
};
