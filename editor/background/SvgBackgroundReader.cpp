#include "editor/background/SvgBackgroundReader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgStyleResolver.h"
#include "editor/background/SvgTree.h"

#include <algorithm>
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

namespace
{
int pixels(double length)
{
    return std::clamp(static_cast<int>(std::lround(length)), 1, BackgroundImageReader::maxSide);
}
} // namespace

juce::Image draw(const char* data, std::size_t size, const View& view)
{
    if (data == nullptr || size > static_cast<std::size_t>(BackgroundImageReader::maxSvgBytes))
        return {};
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    // Checked as the parser will read it: after any UTF-16 conversion, and up to any NUL.
    if (!juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), static_cast<int>(text.getNumBytesAsUTF8())))
        return {};
    // Parsed from the text alone: a document read from a file may pull in the external files its
    // DOCTYPE names.
    auto xml = juce::XmlDocument::parse(text);
    if (xml == nullptr || !xml->hasTagNameIgnoringNamespace("svg"))
        return {};
    dropImages(*xml);
    {
        const SvgTree tree(*xml);
        if (auto resolved = SvgStyleResolver::resolveClasses(*xml, tree))
            xml = std::move(resolved);
    }

    auto drawable = juce::Drawable::createFromSVG(*xml);
    if (drawable == nullptr)
        return {};
    const auto bounds = drawable->getDrawableBounds();
    const double width = bounds.getWidth(), height = bounds.getHeight();
    // The SVG states its own size, so it is held to the same cap as a bitmap's header.
    if (!(std::ceil(width) <= BackgroundImageReader::maxSide && std::ceil(height) <= BackgroundImageReader::maxSide) ||
        !std::isfinite(bounds.getX()) || !std::isfinite(bounds.getY()))
        return {};

    if (view.isOwnSize() || !(width > 0 && height > 0))
    {
        juce::Image image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(width))),
                          std::max(1, static_cast<int>(std::ceil(height))), true);
        juce::Graphics g(image);
        drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
        return image;
    }

    // Scaled to cover the view, then cropped about its centre to what the narrowest and the widest
    // window show of it; never more pixels than the cap allows either way.
    double scale = std::max(view.width / width, view.height / height);
    const auto coveredWidth = [&] { return std::min(width * scale, height * scale * view.maxAspect); };
    const auto coveredHeight = [&] { return std::min(height * scale, width * scale / view.minAspect); };
    scale *= std::min(1.0, BackgroundImageReader::maxSide / std::max(coveredWidth(), coveredHeight()));
    juce::Image image(juce::Image::ARGB, pixels(coveredWidth()), pixels(coveredHeight()), true);
    const juce::Rectangle<float> whole(static_cast<float>((image.getWidth() - width * scale) / 2),
                                       static_cast<float>((image.getHeight() - height * scale) / 2),
                                       static_cast<float>(width * scale), static_cast<float>(height * scale));
    juce::Graphics g(image);
    drawable->drawWithin(g, whole, juce::RectanglePlacement::fillDestination, 1.0f);
    return image;
}
} // namespace SvgBackgroundReader
