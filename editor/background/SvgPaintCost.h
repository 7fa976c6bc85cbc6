#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// What painting a parsed SVG background costs the framework's renderer, counted from the
/// drawables its parser built, before a pixel is drawn, at SvgCostBudget's prices: the picture
/// itself (its memory is touched once whatever is drawn), and for every visible shape the pixel
/// rows and pixels its fill and stroke cover (a gradient costing more a pixel than a plain
/// colour, with its lookup table), the segments its outline is flattened into at the picture's
/// scale, and a clip path's outline and region; for text, its characters and their boxes. What
/// lies outside the picture is not painted and costs only its outline.
namespace SvgPaintCost
{
/// The cost of drawing `drawable` within a picture of `width` x `height` pixels, scaled as
/// Drawable::drawWithin with RectanglePlacement::fillDestination scales it; once it passes
/// `limit` the count stops and the result is only known to be over it.
double count(const juce::Drawable& drawable, int width, int height, double limit);
} // namespace SvgPaintCost
