#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// Holds every length, coordinate and transform the framework's parser reads to where its
/// integer geometry can take it: the parser turns unchecked float coordinates into the int
/// bounds of its components, and the renderer into 24.8 fixed-point edges.
///
/// Without recursion, every length the parser reads (width, height, viewBox, x/y/r/cx/cy,
/// gradient points and transforms, transforms, stroke width, font size, path data's actual
/// points, text and its extent at its size), scaled by the transforms above it, must be finite and
/// within maxExtent drawing units, and every such length above zero but a stroke's width must
/// stay above minExtent under the transforms' least stretch; a <use> may draw any shape of the drawing under its own
/// transforms; a text's transform, which the framework applies about the text's place in its
/// parent, may stretch any point of the drawing, and its inverse, which the renderer applies to
/// the picture's clip, any point of the picture. What it finds also bounds the final step: the drawing's bounds are
/// scaled onto the picture, and every point drawn must still land within maxExtent pixels (finalScaleIsSafe).
class SvgGeometryCheck
{
public:
    /// Largest coordinate, length or extent accepted, in drawing units or pixels: far beyond any
    /// picture within the size cap, far within the int range (and 2^23, for 24.8 fixed point).
    static constexpr double maxExtent = 1.0e6;

    /// Smallest extent above zero accepted, in drawing units after transforms: the framework
    /// inverts the boxes of drawings, groups and texts, and a float's inverse overflows below
    /// about 3e-39 (the margin covers float rounding in between).
    static constexpr double minExtent = 1.0e-20;

    /// Largest extent accepted for what the renderer maps back through a text's inverse
    /// transform into ints.
    static constexpr double maxInverseExtent = 1.0e9;

    /// `root` must outlive this.
    explicit SvgGeometryCheck(const juce::XmlElement& root) : root(root) {}

    /// False when some length lands beyond maxExtent (or is not finite).
    bool run();

    /// Longest outline, in drawing units, a dash pattern can be laid along (after run()).
    double longestOutline() const { return outline; }

    /// Whether drawing within `bounds` (drawing units) onto a picture of `pictureWidth` x
    /// `pictureHeight` pixels, as the picture's bounds fill it, keeps every point drawn within
    /// maxExtent pixels: a drawing 1e-9 units wide is scaled a billion times.
    bool finalScaleIsSafe(juce::Rectangle<float> bounds, int pictureWidth, int pictureHeight) const;

private:
    const juce::XmlElement& root;
    double reach = 0, outline = 0;
};
