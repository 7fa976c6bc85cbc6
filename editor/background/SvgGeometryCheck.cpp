#include "editor/background/SvgGeometryCheck.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgNumbers.h"
#include "editor/background/SvgTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace SvgNumbers;

namespace
{
// Lengths the parser reads from an element's own attributes (or its style list).
const char* const lengthNames[] = {"x",  "y",  "width",  "height",  "rx",           "ry",       "cx", "cy",
                                   "r",  "fx", "fy",     "x1",      "y1",           "x2",       "y2", "dx",
                                   "dy", "d",  "points", "viewBox", "stroke-width", "font-size"};
// Those a child can take over from its ancestors (style inheritance, text positions).
const char* const inheritedNames[] = {"stroke-width", "font-size", "x", "y", "dx", "dy"};
// Those that can make a box thin. A stroke's width cannot: the framework inverts no stroke, and
// drawing programs write hairlines as thin as 1e-37 that it draws well.
const char* const extentNames[] = {"x",  "y",  "width", "height", "rx",      "ry",       "cx", "cy", "r",  "fx",
                                   "fy", "x1", "y1",    "x2",     "y2",      "dx",       "dy", "d",  "points",
                                   "viewBox", "font-size"};
const char* const inheritedExtentNames[] = {"font-size", "x", "y", "dx", "dy"};

// Smallest length above zero among the element's own attributes and style entries named in `names`.
template <std::size_t N> double ownSmallest(const juce::XmlElement& e, const char* const (&names)[N])
{
    double smallest = HUGE_VAL;
    const auto style = e.getStringAttribute("style");
    for (const auto* name : names)
    {
        if (e.hasAttribute(name))
            smallest = std::min(smallest, smallestLength(e.getStringAttribute(name)));
        if (style.isNotEmpty())
            smallest = std::min(smallest, smallestStyleLength(style, name));
    }
    return smallest;
}

// Largest length among the element's own attributes and style entries named in `names`.
template <std::size_t N> double ownLargest(const juce::XmlElement& e, const char* const (&names)[N], double viewport)
{
    double largest = 0;
    const auto style = e.getStringAttribute("style");
    for (const auto* name : names)
    {
        if (e.hasAttribute(name))
            largest = std::max(largest, largestLength(e.getStringAttribute(name), viewport));
        if (style.isNotEmpty())
            largest = std::max(largest, largestStyleLength(style, name, viewport));
    }
    return largest;
}
} // namespace

bool SvgGeometryCheck::run()
{
    struct Frame
    {
        const juce::XmlElement* element;
        Reach reach;
        double viewport, inherited, inheritedSmallest;
    };
    // A box the framework inverts (a drawing's or group's content area, a text's box) must not
    // be so thin that its inverse overflows a float: every extent drawn, however shrunk by the
    // transforms above it, stays above minExtent.
    const auto thickEnough = [](const Reach& r, double smallest)
    { return !(r.smallest > 0 && std::isfinite(smallest)) || smallest * r.smallest >= minExtent; };
    const auto landed = [this](const Reach& r, double local)
    {
        if (!r.within(local, maxExtent))
            return false;
        reach = std::max(reach, r.scale * local + r.offset);
        return true;
    };

    // Lengths a sheet gives through a class apply anywhere.
    double sheetLargest = 0;
    std::vector<const juce::XmlElement*> all{&root};
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (SvgTree::namedIgnoringNamespace(*all[i], "style"))
            for (const auto* name : inheritedNames)
                sheetLargest = std::max(sheetLargest, largestStyleLength(all[i]->getAllSubText(), name, 512));
        else
            for (auto* child : all[i]->getChildIterator())
                all.push_back(child);
    }

    struct Use
    {
        Reach reach;
    };
    std::vector<Use> uses;
    double largestLocalExtent = 0, longestLocalOutline = 0, textStretch = 0, textShrink = HUGE_VAL;
    std::vector<Frame> pending{{&root, {}, 512, sheetLargest, HUGE_VAL}};
    while (!pending.empty())
    {
        const auto frame = pending.back();
        pending.pop_back();
        const auto& e = *frame.element;
        const auto tag = e.getTagNameWithoutNamespace();

        const auto own = ownLargest(e, lengthNames, frame.viewport);
        if (!(own <= maxExtent))
            return false;
        const auto inherited = std::max(frame.inherited, ownLargest(e, inheritedNames, frame.viewport));
        const auto inheritedSmallest = std::min(frame.inheritedSmallest, ownSmallest(e, inheritedExtentNames));
        auto smallest = std::min(ownSmallest(e, extentNames), inheritedSmallest);

        if (SvgTree::isGradient(e))
        {
            // The gradient's points are read in the drawing units (or as fractions of the filled
            // shape's bounds) and moved by its own transform only.
            Reach gradient;
            if (e.hasAttribute("gradientTransform") &&
                !transformReach(e.getStringAttribute("gradientTransform"), maxExtent, gradient))
                return false;
            const char* const points[] = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};
            if (e.getStringAttribute("gradientUnits").equalsIgnoreCase("userSpaceOnUse"))
            {
                if (!gradient.within(ownLargest(e, points, frame.viewport), maxExtent))
                    return false;
            }
            else
            {
                // Fractions of a shape up to maxExtent in size: held to a hundred shapes' lengths.
                const auto fraction = ownLargest(e, points, 1.0);
                if (!(std::isfinite(gradient.scale * fraction) && gradient.scale * fraction <= 100 &&
                      gradient.offset <= maxExtent))
                    return false;
            }
        }

        Reach reachHere = frame.reach;
        if (e.hasAttribute("transform"))
        {
            Reach local;
            if (!transformReach(e.getStringAttribute("transform"), maxExtent, local))
                return false;
            reachHere = reachHere.after(local);
        }
        auto viewport = frame.viewport;
        if (tag == "svg")
        {
            // Its own size is in its parent's units, its content in the units of its viewBox.
            if (!landed(reachHere, own) || !thickEnough(reachHere, smallest))
                return false;
            const auto width = std::max(100.0, largestLength(e.getStringAttribute("width"), viewport));
            const auto height = std::max(100.0, largestLength(e.getStringAttribute("height"), viewport));
            viewport = std::max(width, height);
            const auto box = listNumbers(e.getStringAttribute("viewBox"), 4);
            if (box.size() == 4 && static_cast<float>(box[2]) > 0 && static_cast<float>(box[3]) > 0)
            {
                const auto scale = std::max(width / box[2], height / box[3]);
                reachHere = reachHere.after({scale, scale * (std::abs(box[0]) + std::abs(box[1])) + width + height,
                                             std::min(width / box[2], height / box[3])});
                viewport = std::max({viewport, box[2], box[3]});
            }
            if (!reachHere.finite())
                return false;
        }

        if (tag == "use")
            uses.push_back({reachHere});
        else if (SvgTree::isShape(e) || tag == "text" || tag == "tspan")
        {
            double localExtent = std::max(own, inherited);
            double localOutline = 0;
            if (tag == "path")
            {
                const auto path = juce::Drawable::parseSVGPath(e.getStringAttribute("d"));
                // Relative steps add up: the points themselves are held to the limits.
                double pathExtent = 0;
                for (juce::Path::Iterator point(path); point.next();)
                    for (const auto v : {point.x1, point.y1, point.x2, point.y2, point.x3, point.y3})
                    {
                        pathExtent =
                            std::isfinite(v) ? std::max(pathExtent, std::abs(static_cast<double>(v))) : HUGE_VAL;
                        if (v != 0)
                            smallest = std::min(smallest, std::abs(static_cast<double>(v)));
                    }
                localExtent = std::max(pathExtent, inherited);
                // Measuring the outline itself flattens every curve: its control polygon, at least
                // as long, costs one step a point.
                localOutline = controlLength(path);
            }
            else if (tag == "text" || tag == "tspan")
            {
                textStretch = std::max(textStretch, reachHere.scale);
                if (reachHere.smallest > 0)
                    textShrink = std::min(textShrink, reachHere.smallest);
                // A text's box is as wide as its characters at its font size, and lies at its
                // position before its transform: held to the limit both before and after.
                localExtent = std::max(localExtent, 20.0); // the default font size
                int characters = 0;
                for (auto* child : e.getChildIterator())
                    if (child->isTextElement())
                        characters += child->getText().length();
                localExtent *= 2.0 + 2.0 * characters;
                if (!(localExtent <= maxExtent))
                    return false;
            }
            else
            {
                const auto points = listNumbers(e.getStringAttribute("points"), 1u << 30).size();
                localExtent *= 4;
                localOutline = (static_cast<double>(points) + 8) * localExtent;
            }
            if (!landed(reachHere, localExtent) || !thickEnough(reachHere, smallest))
                return false;
            largestLocalExtent = std::max(largestLocalExtent, localExtent);
            longestLocalOutline = std::max(longestLocalOutline, localOutline);
            outline = std::max(outline, reachHere.scale * localOutline);
        }
        else if (tag != "svg" && !landed(reachHere, own))
            return false;

        for (auto* child : e.getChildIterator())
            pending.push_back({child, reachHere, viewport, inherited, inheritedSmallest});
    }

    // A <use> draws an element of the drawing, scaled by its own transforms.
    for (const auto& use : uses)
    {
        if (!landed(use.reach, largestLocalExtent))
            return false;
        outline = std::max(outline, use.reach.scale * longestLocalOutline);
    }
    // A text keeps its transform as a component transform about its own position within its
    // parent, which lies anywhere the drawing reaches: the transform stretches that too. To paint
    // it, the renderer takes the picture's clip (a drawing is never scaled down onto its
    // picture) back through the inverse of that transform into ints.
    return std::isfinite(textStretch * reach) && textStretch * reach <= maxExtent &&
           (textShrink == HUGE_VAL || textShrink * maxInverseExtent >= reach + BackgroundImageReader::maxSide);
}

bool SvgGeometryCheck::finalScaleIsSafe(juce::Rectangle<float> bounds, int pictureWidth, int pictureHeight) const
{
    const double width = bounds.getWidth(), height = bounds.getHeight();
    if (!(width > 0 && height > 0))
        return reach <= maxExtent; // nothing is drawn scaled
    // fillDestination scales by the larger ratio, and moves the bounds' origin to the picture's.
    const double scale = std::max(pictureWidth / width, pictureHeight / height);
    const double origin = std::abs(static_cast<double>(bounds.getX())) + std::abs(static_cast<double>(bounds.getY()));
    return std::isfinite(scale) && scale * (reach + origin) + pictureWidth + pictureHeight <= maxExtent;
}
