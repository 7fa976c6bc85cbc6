#pragma once

#include <cstddef>
#include <juce_gui_basics/juce_gui_basics.h>

/// Draws an SVG background from its bytes, as the framework draws it, with two changes: <image>
/// elements are left out (a background is drawn from its own shapes; nothing else is read), and
/// class rules of a style sheet read before the drawing begins are read into each element's own
/// attributes (SvgStyleResolver), which draws the same.
///
/// Nothing here bounds what the framework's parser and renderer do with a hostile drawing (loop,
/// recurse without end, overflow its integer geometry, take gigabytes): the editor draws through
/// SvgRenderProcess, whose helper program calls draw() under the operating system's limits. Only
/// the helper (and tests, with drawings they know) call draw() directly.
namespace SvgBackgroundReader
{
/// Where the editor shows the picture. The editor draws its background over the whole window,
/// scaled uniformly to cover it and centred, cropping what overflows; a vector drawing is drawn
/// once at the size that covers the largest window, and cropped to what windows of any of their
/// width-to-height ratios show.
struct View
{
    /// Pixels the picture must cover, or 0 x 0 for the drawing's own size.
    int width = 0, height = 0;
    /// Narrowest and widest width / height of the windows that show it (minAspect <= maxAspect).
    double minAspect = 1, maxAspect = 1;

    bool isOwnSize() const { return width <= 0 || height <= 0; }
};

/// data need not be NUL-terminated; size is its length in bytes (a UTF-8 or UTF-16 text with or
/// without a byte-order mark, as the framework reads it).
/// Returns the drawing from its own shapes only, framed as a browser frames it: the root's
/// viewport when the root states its width and height (what lies outside is cut away), else its
/// view box as the framework fits it into its viewport, else the bounds of what it draws. At its
/// own size (an own-size view) the picture is the frame, max(1, ceil) pixels each way. Otherwise
/// the frame is scaled uniformly to cover view.width x view.height, centred and cropped to at most
/// view.maxAspect times its height wide and its width / view.minAspect tall (at most maxSide each
/// way). A null image when the text is not UTF-8 once decoded, does not parse as an SVG, or its
/// frame is wider or taller than BackgroundImageReader::maxSide.
juce::Image draw(const char* data, std::size_t size, const View& view = {});

/// Removes every <image> element below `root` (draw() takes a background from its own shapes
/// only; any <use> of one is left pointing at nothing).
void dropImages(juce::XmlElement& root);
} // namespace SvgBackgroundReader
