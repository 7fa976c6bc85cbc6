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

// A length of the root element as the framework reads it: a number, in inches, millimetres,
// centimetres or picas when it says so (anything else counts as pixels); a percentage of the
// root's parent, which it has not, is 0.
double rootLength(const juce::String& text)
{
    double n = text.getFloatValue();
    if (!std::isfinite(n))
        return 0;
    const auto length = text.length();
    if (length > 2)
    {
        const auto unit = text.substring(length - 2);
        if (unit == "in")
            n *= 96;
        else if (unit == "mm")
            n *= 96 / 25.4;
        else if (unit == "cm")
            n *= 96 / 2.54;
        else if (unit == "pc")
            n *= 15;
        else if (unit.endsWithChar('%'))
            n = 0;
    }
    return n;
}

// What a browser shows of the drawing, in the drawable's own coordinates: the root's viewport
// (what lies outside is cut away) when it states its width and height; else, with a view box, the
// view box where the framework fits it into its viewport (centred, whole); else whatever it draws.
juce::Rectangle<double> frameOf(const juce::XmlElement& root, const juce::Drawable& drawable)
{
    const auto stated = [&root](const char* name)
    {
        const auto text = root.getStringAttribute(name).trim();
        return text.isNotEmpty() && !text.endsWithChar('%') && rootLength(text) > 0;
    };
    const auto sized = [](const juce::String& text, double fallback)
    {
        const auto n = rootLength(text);
        return n > 0 ? n : fallback;
    };
    const double width = sized(root.getStringAttribute("width", "512"), 100);
    const double height = sized(root.getStringAttribute("height", "512"), 100);
    if (stated("width") && stated("height"))
        return {0, 0, width, height};
    juce::StringArray box;
    box.addTokens(root.getStringAttribute("viewBox"), ", \t\r\n", "");
    box.removeEmptyStrings();
    const double boxWidth = box.size() == 4 ? box[2].getDoubleValue() : 0;
    const double boxHeight = box.size() == 4 ? box[3].getDoubleValue() : 0;
    if (boxWidth > 0 && boxHeight > 0 && std::isfinite(boxWidth) && std::isfinite(boxHeight))
    {
        const double scale = std::min(width / boxWidth, height / boxHeight);
        return {(width - boxWidth * scale) / 2, (height - boxHeight * scale) / 2, boxWidth * scale, boxHeight * scale};
    }
    return drawable.getDrawableBounds().toDouble();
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
    const auto frame = frameOf(*xml, *drawable);
    const double width = frame.getWidth(), height = frame.getHeight();
    // The SVG states its own size, so it is held to the same cap as a bitmap's header.
    if (!(std::ceil(width) <= BackgroundImageReader::maxSide && std::ceil(height) <= BackgroundImageReader::maxSide) ||
        !std::isfinite(frame.getX()) || !std::isfinite(frame.getY()))
        return {};
    const auto origin =
        juce::AffineTransform::translation(static_cast<float>(-frame.getX()), static_cast<float>(-frame.getY()));

    if (view.isOwnSize() || !(width > 0 && height > 0))
    {
        juce::Image image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(width))),
                          std::max(1, static_cast<int>(std::ceil(height))), true);
        juce::Graphics g(image);
        drawable->draw(g, 1.0f, origin);
        return image;
    }

    // Scaled to cover the view, then cropped about its centre to what the narrowest and the widest
    // window show of it; never more pixels than the cap allows either way.
    double scale = std::max(view.width / width, view.height / height);
    const auto coveredWidth = [&] { return std::min(width * scale, height * scale * view.maxAspect); };
    const auto coveredHeight = [&] { return std::min(height * scale, width * scale / view.minAspect); };
    scale *= std::min(1.0, BackgroundImageReader::maxSide / std::max(coveredWidth(), coveredHeight()));
    juce::Image image(juce::Image::ARGB, pixels(coveredWidth()), pixels(coveredHeight()), true);
    juce::Graphics g(image);
    drawable->draw(g, 1.0f,
                   origin.scaled(static_cast<float>(scale))
                       .translated(static_cast<float>((image.getWidth() - width * scale) / 2),
                                   static_cast<float>((image.getHeight() - height * scale) / 2)));
    return image;
}
} // namespace SvgBackgroundReader
