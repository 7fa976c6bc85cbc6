#pragma once

#include <cstddef>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <vector>

/// Numbers, lengths and transforms as the framework's SVG parser reads them, for the checks made
/// before it sees a drawing. Every reader here is linear in its text and never recurses.
namespace SvgNumbers
{
/// Largest size any number in `value` can stand for: its value with its own unit, with the unit
/// the whole text ends in, and as a percentage of `viewport`. Infinite when one is not finite.
double largestLength(const juce::String& value, double viewport);

/// Smallest size above zero any number in `value` can stand for (with the smallest of its unit's
/// factor, 1 and a percentage's 0.01), or infinity when none is above zero.
double smallestLength(const juce::String& value);

/// The numbers of a list as the parser reads them (viewBox, stroke-dasharray, points): in drawing
/// units, stopping at the first text that is no number, at most `most` of them.
std::vector<double> listNumbers(const juce::String& value, std::size_t most);

/// Bounds of a transform: |T(p)| <= scale * |p| + offset, and whatever it keeps of an extent of
/// length l is at least smallest * l (a transform flattening the plane onto a line counts that
/// line's shorter side; 0 only when it shrinks everything to a point).
struct Reach
{
    double scale = 1, offset = 0, smallest = 1;

    /// This one applied after `inner`.
    Reach after(const Reach& inner) const
    {
        return {scale * inner.scale, scale * inner.offset + offset, smallest * inner.smallest};
    }
    bool finite() const;
    /// Whether a point within `localExtent` of the origin lands within `limit`.
    bool within(double localExtent, double limit) const;
};

/// Reads a transform list as the parser does, one "name(args)" at a time, into `reach`. False
/// when the list is longer than any drawing program writes (the parser copies the rest of the
/// text for every entry) or when its scale or offset passes `limit`.
bool transformReach(const juce::String& transform, double limit, Reach& reach);

/// The length of a path's control polygon, closing lines included: at least the length of its
/// outline.
double controlLength(const juce::Path& path);

/// Calls visit(valueStart, valueEnd) once for every value the parser could find for `name` in a
/// style list or sheet given as UTF-8: each occurrence of the name between non-identifier
/// characters, the value running from the next ':' to the next ';' or '}' (occurrences before the
/// same ':' give one value). Linear in the text; values past different ':'s before the same ';'
/// overlap, the later a part of the earlier.
void forEachStyleValue(const std::string& list, const std::string& name,
                       const std::function<void(std::size_t, std::size_t)>& visit);

/// Largest length among the values `forEachStyleValue` finds for `name`. Linear in the text.
double largestStyleLength(const juce::String& list, const char* name, double viewport);

/// Smallest length above zero among the values `forEachStyleValue` finds for `name`, or infinity
/// when there is none. Linear in the text.
double smallestStyleLength(const juce::String& list, const char* name);

/// The text with every value of `name` that fails `keep` replaced by "none" (a value overlapping
/// one replaced already stays). `keep` is given each value up to its first ':', where any list of
/// numbers read from it ends. Linear in the text, besides what `keep` does.
juce::String replaceStyleValues(const juce::String& list, const char* name,
                                const std::function<bool(const juce::String&)>& keep);
} // namespace SvgNumbers
