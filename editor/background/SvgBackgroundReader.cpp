#include "editor/background/SvgBackgroundReader.h"

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/SvgStyleResolver.h"
#include "editor/background/SvgTree.h"
#include "processor/files/WellFormedUtf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

namespace
{
// The encoding the XML declaration at the start of the bytes names, lower-cased; empty when the
// bytes start with no declaration or it names none.
std::string declaredEncoding(const char* data, std::size_t size)
{
    std::string head(data, std::min<std::size_t>(size, 256));
    if (head.rfind("\xef\xbb\xbf", 0) == 0)
        head.erase(0, 3);
    if (head.rfind("<?xml", 0) != 0)
        return {};
    head.resize(std::min(head.size(), head.find("?>")));
    auto at = head.find("encoding");
    if (at == std::string::npos)
        return {};
    at += 8;
    const auto skipSpace = [&]
    {
        while (at < head.size() && std::strchr(" \t\r\n", head[at]) != nullptr)
            ++at;
    };
    skipSpace();
    if (at >= head.size() || head[at] != '=')
        return {};
    ++at;
    skipSpace();
    if (at >= head.size() || (head[at] != '"' && head[at] != '\''))
        return {};
    const auto end = head.find(head[at], at + 1);
    if (end == std::string::npos)
        return {};
    std::string name = head.substr(at + 1, end - at - 1);
    for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The names browsers read as Windows-1252 (ISO-8859-1 and ASCII among them): a drawing written
// in one of these, as older drawing programs wrote them, draws with its own characters.
bool isWindows1252(const std::string& encoding)
{
    static const char* const names[] = {"windows-1252", "cp1252",        "x-cp1252",        "iso-8859-1", "iso8859-1",
                                        "iso_8859-1",   "iso88591",      "iso_8859-1:1987", "iso-ir-100", "latin1",
                                        "l1",           "csisolatin1",   "ibm819",          "cp819",      "us-ascii",
                                        "ascii",        "ansi_x3.4-1968"};
    return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return encoding == n; }) !=
           std::end(names);
}

// Windows-1252 as UTF-8; its five unassigned bytes stand for the control characters of their
// value, as browsers read them. The text ends at a NUL, as the framework's does.
std::string utf8FromWindows1252(const char* data, std::size_t size)
{
    static constexpr std::array<std::uint16_t, 32> high = {
        0x20ac, 0x81,   0x201a, 0x192,  0x201e, 0x2026, 0x2020, 0x2021, 0x2c6,  0x2030, 0x160,
        0x2039, 0x152,  0x8d,   0x17d,  0x8f,   0x90,   0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x2dc,  0x2122, 0x161,  0x203a, 0x153,  0x9d,   0x17e,  0x178};
    std::string out;
    out.reserve(size + size / 2);
    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
    {
        const auto byte = static_cast<unsigned char>(data[i]);
        const std::uint32_t c = byte >= 0x80 && byte < 0xa0 ? high[byte - 0x80] : byte;
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The drawing's text as a browser decodes it: UTF-16 by its byte-order mark, Windows-1252 where
// the declaration names it, else UTF-8. Nothing when the bytes are not well-formed in that
// encoding: the framework would read them as Windows-1252 anyway, or keep an overlong form that
// its parser reads as markup ("C0 BC" as '<'). The text ends at a NUL, as the framework's does.
std::optional<juce::String> textOf(const char* data, std::size_t size)
{
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(data) ||
                                     juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(data));
    if (!utf16 && isWindows1252(declaredEncoding(data, size)))
    {
        const auto utf8 = utf8FromWindows1252(data, size);
        return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
    }
    const auto* nul = static_cast<const char*>(std::memchr(data, 0, size));
    if (!utf16 && !WellFormedUtf8::isWellFormed(data, nul != nullptr ? static_cast<std::size_t>(nul - data) : size))
        return std::nullopt;
    auto text = juce::String::createStringFromData(data, static_cast<int>(size));
    // Checked again as the parser will read it: the framework's UTF-16 conversion writes each half
    // of a surrogate pair as a character of its own.
    const auto* utf8 = text.toRawUTF8();
    if (!WellFormedUtf8::isWellFormed(utf8, std::strlen(utf8)))
        return std::nullopt;
    return text;
}
} // namespace

juce::Image draw(const char* data, std::size_t size, const View& view)
{
    if (data == nullptr || size > static_cast<std::size_t>(BackgroundImageReader::maxSvgBytes))
        return {};
    const auto decoded = textOf(data, size);
    if (!decoded.has_value())
        return {};
    const auto& text = *decoded;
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
