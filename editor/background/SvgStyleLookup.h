#pragma once

#include "editor/background/SvgStyleSheet.h"
#include "editor/background/SvgTree.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

/// The framework's look-up of a style property on an element (getStyleAttribute), made the same
/// way: the element's own attribute; else, when its style
/// attribute is not empty, that list (a value found there ends the look-up only when not empty);
/// else, when it has a class, the sheet's rules for that class in order (the first non-empty
/// value, or the default as soon as a rule lacks the property, when there is a default); else the
/// same on its parent, up to the root; else the default. Answers are remembered per element with
/// children, property and default, so asking again costs little.
class SvgStyleLookup
{
public:
    /// Every property the framework looks up.
    enum Property
    {
        display,
        fillRule,
        fill,
        fillOpacity,
        opacity,
        stroke,
        strokeOpacity,
        strokeDasharray,
        clipPath,
        stopColor,
        stopOpacity,
        strokeWidth,
        strokeLinejoin,
        strokeLinecap,
        textAnchor,
        fontFamily,
        fontStyle,
        fontWeight,
        fontSize,
        numProperties
    };
    static const char* nameOf(Property property);

    /// The non-empty default the framework passes wherever it passes one for this property
    /// (stroke-width "1", stop-opacity "1", font-size "15", and fill-opacity "1" for text; only
    /// fill-opacity is also looked up without), or empty.
    static juce::String defaultOf(Property property);

    struct Answer
    {
        juce::String value;
    };

    /// Gives the sheet when a look-up first meets an element with a class (building one can cost
    /// more than all the look-ups that need none).
    using SheetSource = std::function<SvgStyleSheet&()>;

    /// `tree` and `sheet` must outlive this and not change while it is used.
    SvgStyleLookup(const SvgTree& tree, SvgStyleSheet& sheet);
    SvgStyleLookup(const SvgTree& tree, SheetSource source, const void* sheetIdentity);

    /// Look-ups from now on read another sheet (the framework has read another <style>); a sheet
    /// with the same identity as the last is taken to be the same.
    void useSheet(SheetSource source, const void* sheetIdentity);

    /// getStyleAttribute(node, property, withDefault ? defaultOf(property) : "").
    Answer find(int node, Property property, bool withDefault);

    /// Drops what was remembered for `node`, `property` and `withDefault`, after the element's own
    /// attributes changed. What was remembered for its descendants stays: only asking after this
    /// changes it is right.
    void forget(int node, Property property, bool withDefault);

private:
    static std::uint64_t keyOf(int node, Property property, bool withDefault)
    {
        return (static_cast<std::uint64_t>(node) * numProperties + property) * 2 + (withDefault ? 1 : 0);
    }

    const SvgTree& tree;
    SheetSource source;
    const void* identity;
    SvgStyleSheet* sheet = nullptr;
    std::unordered_map<std::uint64_t, Answer> known;
};
