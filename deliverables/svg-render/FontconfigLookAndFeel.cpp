#include "FontconfigLookAndFeel.h"

#include "processor/files/WellFormedUtf8.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{
// fontconfig's stable C interface, as far as it is used here.
using FcBool = int;
using FcChar8 = unsigned char;
struct FcPattern;
struct FcConfig;
constexpr int fcMatchPattern = 0;
constexpr int fcResultMatch = 0;
constexpr int fcWeightRegular = 80, fcWeightBold = 200;
constexpr int fcSlantRoman = 0, fcSlantItalic = 100;

// Largest font file read: above any real font (large CJK collections are about 20 MB).
constexpr juce::int64 maxFontBytes = 64 * 1024 * 1024;

juce::String genericFamily(const juce::String& name)
{
    if (name == juce::Font::getDefaultSansSerifFontName())
        return "sans-serif";
    if (name == juce::Font::getDefaultSerifFontName())
        return "serif";
    if (name == juce::Font::getDefaultMonospacedFontName())
        return "monospace";
    return name;
}
} // namespace

struct FontconfigLookAndFeel::Api
{
    FcConfig* (*initLoadConfigAndFonts)() = nullptr;
    void (*configDestroy)(FcConfig*) = nullptr;
    FcPattern* (*patternCreate)() = nullptr;
    void (*patternDestroy)(FcPattern*) = nullptr;
    FcBool (*patternAddString)(FcPattern*, const char*, const FcChar8*) = nullptr;
    FcBool (*patternAddInteger)(FcPattern*, const char*, int) = nullptr;
    int (*patternGetString)(const FcPattern*, const char*, int, FcChar8**) = nullptr;
    FcBool (*configSubstitute)(FcConfig*, FcPattern*, int) = nullptr;
    void (*defaultSubstitute)(FcPattern*) = nullptr;
    FcPattern* (*fontMatch)(FcConfig*, FcPattern*, int*) = nullptr;

    bool load(void* library)
    {
        const auto bind = [library](auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            return function != nullptr;
        };
        return bind(initLoadConfigAndFonts, "FcInitLoadConfigAndFonts") && bind(configDestroy, "FcConfigDestroy") &&
               bind(patternCreate, "FcPatternCreate") && bind(patternDestroy, "FcPatternDestroy") &&
               bind(patternAddString, "FcPatternAddString") && bind(patternAddInteger, "FcPatternAddInteger") &&
               bind(patternGetString, "FcPatternGetString") && bind(configSubstitute, "FcConfigSubstitute") &&
               bind(defaultSubstitute, "FcDefaultSubstitute") && bind(fontMatch, "FcFontMatch");
    }
};

FontconfigLookAndFeel::FontconfigLookAndFeel() : api(std::make_unique<Api>())
{
    library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr && api->load(library))
        config = api->initLoadConfigAndFonts();
    if (config == nullptr && library != nullptr)
    {
        ::dlclose(library);
        library = nullptr;
    }
}

FontconfigLookAndFeel::~FontconfigLookAndFeel()
{
    // The typefaces may still be cached by the framework; fontconfig is no longer needed by them.
    // The library stays loaded: fontconfig keeps process-wide state (its caches, the objects
    // they hold) that its own statics reach, and unloading it would leave those behind unreachable.
    if (config != nullptr)
        api->configDestroy(static_cast<FcConfig*>(config));
}

void FontconfigLookAndFeel::useOnlyLookedUpFonts()
{
    // The framework scans the folders this names instead of those of fontconfig's configuration;
    // a folder that does not exist holds no font.
    ::setenv("JUCE_FONT_PATH", "/nonexistent/orvel-svg-render-fonts", 1);
}

juce::File FontconfigLookAndFeel::match(const juce::String& families, bool bold, bool italic) const
{
    if (config == nullptr)
        return {};
    auto* pattern = api->patternCreate();
    if (pattern == nullptr)
        return {};
    juce::StringArray names;
    names.addTokens(families, ",", "\"'");
    for (auto name : names)
    {
        name = genericFamily(name.trim().unquoted().trim());
        if (name.isNotEmpty())
            api->patternAddString(pattern, "family", reinterpret_cast<const FcChar8*>(name.toRawUTF8()));
    }
    api->patternAddInteger(pattern, "weight", bold ? fcWeightBold : fcWeightRegular);
    api->patternAddInteger(pattern, "slant", italic ? fcSlantItalic : fcSlantRoman);
    auto* fc = static_cast<FcConfig*>(config);
    api->configSubstitute(fc, pattern, fcMatchPattern);
    api->defaultSubstitute(pattern);
    int result = 0;
    auto* matched = api->fontMatch(fc, pattern, &result);
    api->patternDestroy(pattern);
    if (matched == nullptr)
        return {};
    juce::File file;
    FcChar8* path = nullptr;
    // A font's path is bytes from the file system: a name that is not UTF-8 is passed over.
    if (api->patternGetString(matched, "file", 0, &path) == fcResultMatch && path != nullptr)
    {
        const auto* bytes = reinterpret_cast<const char*>(path);
        if (const auto text = WellFormedUtf8::toString(bytes, std::strlen(bytes)))
            file = juce::File(*text);
    }
    api->patternDestroy(matched);
    return juce::File::isAbsolutePath(file.getFullPathName()) ? file : juce::File();
}

juce::Typeface::Ptr FontconfigLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    const auto key = font.getTypefaceName() + (font.isBold() ? "|b" : "|") + (font.isItalic() ? "i" : "");
    if (const auto known = typefaces.find(key); known != typefaces.end())
        return known->second;
    juce::Typeface::Ptr typeface;
    const auto file = match(font.getTypefaceName(), font.isBold(), font.isItalic());
    if (file.existsAsFile() && file.getSize() <= maxFontBytes)
    {
        juce::MemoryBlock data;
        if (file.loadFileAsData(data) && data.getSize() > 0)
            typeface = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    }
    if (typeface == nullptr)
        typeface = juce::LookAndFeel_V4::getTypefaceForFont(font);
    return typefaces[key] = typeface;
}
