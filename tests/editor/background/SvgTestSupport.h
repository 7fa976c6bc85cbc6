#pragma once

#include "editor/background/SvgBackgroundReader.h"
#include "editor/background/SvgRenderProcess.h"

#include <cmath>
#include <string>

namespace svgtest
{
/// Limits a test sets for a drawing that may never end: `cpuSeconds` of processor time decide,
/// the backstop (for a helper that sleeps) is far beyond them.
inline SvgRenderProcess::Limits testLimits(int cpuSeconds)
{
    return {cpuSeconds, SvgRenderProcess::limits.memoryMb, 600000};
}

/// The editor's view at a display scale of 1 (the largest window at twice its size, the window
/// sizes' width-to-height ratios).
inline SvgBackgroundReader::View editorView()
{
    return {2640, 1800, 800.0 / 580.0, 1320.0 / 900.0};
}

/// How the framework draws a drawing itself, as a browser frames it: parsed, turned into a
/// drawable and drawn in its own coordinates onto a `width` x `height` picture (the root's
/// viewport; only for drawings the framework takes safely and at once).
inline juce::Image drawnUnchecked(const juce::XmlElement& svg, int width = 40, int height = 20)
{
    auto drawable = juce::Drawable::createFromSVG(svg);
    if (drawable == nullptr)
        return {};
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    drawable->draw(g, 1.0f, {});
    return image;
}

inline juce::Image drawnUnchecked(const std::string& svg, int width = 40, int height = 20)
{
    auto xml = juce::XmlDocument::parse(juce::String::createStringFromData(svg.data(), static_cast<int>(svg.size())));
    return xml == nullptr ? juce::Image() : drawnUnchecked(*xml, width, height);
}

/// How the framework draws a drawing within the bounds of what it draws (as backgrounds were once framed), at their
/// size.
inline juce::Image drawnWithinItsBounds(const juce::XmlElement& svg)
{
    auto drawable = juce::Drawable::createFromSVG(svg);
    if (drawable == nullptr)
        return {};
    const auto bounds = drawable->getDrawableBounds();
    juce::Image image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(bounds.getWidth()))),
                      std::max(1, static_cast<int>(std::ceil(bounds.getHeight()))), true);
    juce::Graphics g(image);
    drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
    return image;
}

/// Index of the first differing pixel, or -1 when both images are the same size and pixels.
inline int firstDifference(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return y * a.getWidth() + x;
    return -1;
}

inline std::string svgOf(const std::string& body, const std::string& size = R"~(width="40" height="20")~")
{
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~" + size + ">" +
           body + "</svg>";
}

inline std::string repeated(const std::string& piece, int times)
{
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(std::max(0, times)));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

/// A font every machine of the project has (fonts-dejavu-core), else any installed TrueType font;
/// a file that does not exist when there is none.
inline juce::File installedFont()
{
    juce::File font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/usr/share/fonts"), true, "*.ttf"))
    {
        if (font.existsAsFile())
            break;
        font = entry.getFile();
    }
    return font;
}
} // namespace svgtest
