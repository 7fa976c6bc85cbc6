#include "editor/background/SvgBackgroundReader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgClipPathCheck.h"
#include "editor/background/SvgDashCheck.h"
#include "editor/background/SvgGeometryCheck.h"
#include "editor/background/SvgReferenceCheck.h"
#include "editor/background/SvgStyleResolver.h"
#include "editor/background/SvgTextCheck.h"
#include "editor/background/SvgTree.h"

#include <cmath>
#include <memory>
#include <vector>

namespace SvgBackgroundReader
{
// The framework draws an <image> by decoding its bitmap, embedded or read from any file it
// names, at whatever size the element claims; a background is drawn from its own shapes only,
// so such elements go (with any <use> of them left pointing at nothing).
void dropImages(juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> pending{&root};
    while (!pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();
        for (auto* child = element->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();
            if (child->hasTagNameIgnoringNamespace("image"))
                element->removeChildElement(child, true);
            else
                pending.push_back(child);
            child = next;
        }
    }
}

juce::Image draw(const char* data, std::size_t size)
{
    if (data == nullptr || size > static_cast<std::size_t>(BackgroundImageReader::maxSvgBytes))
        return {};
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    // Checked as the parser will read it: after any UTF-16 conversion, and up to any NUL. A
    // broken UTF-8 sequence would make the parser step over the bytes that follow its first one.
    const auto* utf8 = text.toRawUTF8();
    const auto bytes = text.getNumBytesAsUTF8();
    if (!juce::CharPointer_UTF8::isValidString(utf8, static_cast<int>(bytes)) ||
        !SvgTextCheck::isPlainText(utf8, bytes, maxNesting))
        return {};
    // Parsed from the text alone: a document read from a file may pull in the external files its
    // DOCTYPE names.
    auto xml = juce::XmlDocument::parse(text);
    if (xml == nullptr || !xml->hasTagNameIgnoringNamespace("svg"))
        return {};
    dropImages(*xml);
    SvgClipPathCheck::unclipClipPaths(*xml);
    {
        auto tree = std::make_unique<SvgTree>(*xml);
        if (!SvgReferenceCheck(*tree).usesEnd())
            return {};
        if (auto resolved = SvgStyleResolver::resolveClasses(*xml, *tree))
            xml = std::move(resolved);
    }
    SvgGeometryCheck geometry(*xml);
    if (!geometry.run())
        return {};
    SvgDashCheck::solidifyFineDashes(*xml, geometry.longestOutline());

    auto drawable = juce::Drawable::createFromSVG(*xml);
    if (drawable == nullptr)
        return {};
    const auto bounds = drawable->getDrawableBounds();
    const double width = std::ceil(static_cast<double>(bounds.getWidth()));
    const double height = std::ceil(static_cast<double>(bounds.getHeight()));
    // The SVG states its own size, so it is held to the same cap as a bitmap's header.
    if (!(width <= BackgroundImageReader::maxSide && height <= BackgroundImageReader::maxSide) ||
        !std::isfinite(bounds.getX()) || !std::isfinite(bounds.getY()))
        return {};
    const int pictureWidth = std::max(1, static_cast<int>(width));
    const int pictureHeight = std::max(1, static_cast<int>(height));
    if (!geometry.finalScaleIsSafe(bounds, pictureWidth, pictureHeight))
        return {};

    juce::Image image(juce::Image::ARGB, pictureWidth, pictureHeight, true);
    juce::Graphics g(image);
    drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
    return image;
}
} // namespace SvgBackgroundReader
