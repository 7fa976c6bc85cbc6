#include "editor/background/SvgBackgroundReader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgClipPathCheck.h"
#include "editor/background/SvgDashCheck.h"
#include "editor/background/SvgGeometryCheck.h"
#include "editor/background/SvgReferenceCheck.h"
#include "editor/background/SvgStyleResolver.h"
#include "editor/background/SvgTextCheck.h"
#include "editor/background/SvgTree.h"
#include "processor/files/WellFormedUtf8.h"

#include <cmath>
#include <cstring>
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
    // UTF-8 becomes text only when well-formed (up to any NUL, where the text ends): the framework
    // would read other bytes as Windows-1252, or keep an overlong form that its parser reads as
    // markup ("C0 BC" as '<') after the checks below saw none.
    const auto* nul = static_cast<const char*>(std::memchr(data, 0, size));
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(data) ||
                                     juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(data));
    if (!utf16 && !WellFormedUtf8::isWellFormed(data, nul != nullptr ? (std::size_t)(nul - data) : size))
        return {};
    const auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    // Checked as the parser will read it: after any UTF-16 conversion (which writes each half of
    // a surrogate pair as a character of its own), and up to any NUL.
    const auto* utf8 = text.toRawUTF8();
    const auto bytes = std::strlen(utf8);
    if (!WellFormedUtf8::isWellFormed(utf8, bytes) || !SvgTextCheck::isPlainText(utf8, bytes, maxNesting))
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
