#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <memory>

/// The helper's typefaces on Linux: each font a drawing names is looked up through the system's
/// fontconfig, as browsers on Linux look it up (a family list in order, generic names such as
/// serif, the style), and only that font's file is read. The framework would otherwise open every
/// font file of every font folder before it draws a first letter, which takes seconds where
/// thousands of fonts are installed.
///
/// fontconfig is opened at run time: where it is missing, available() is false and the framework
/// finds fonts its own way. Use: call available() first; when true, call
/// useOnlyLookedUpFonts() before the framework is initialised, then make an instance the default
/// look and feel.
class FontconfigLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FontconfigLookAndFeel();
    ~FontconfigLookAndFeel() override;

    /// Whether fontconfig could be opened and configured.
    bool available() const { return library != nullptr; }

    /// Points the framework's own font scan at no folder, so that it reads no font file itself.
    static void useOnlyLookedUpFonts();

    /// The typeface fontconfig matches for the font's family list and style, read from its file;
    /// the framework's own choice when fontconfig matches nothing readable.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    /// The file fontconfig matches for a family list ("'Open Sans', Arial, sans-serif"; the
    /// framework's placeholders such as "<Sans-Serif>" count as their generic family) and style;
    /// a default File when there is none, or when its path is not well-formed UTF-8.
    juce::File match(const juce::String& families, bool bold, bool italic) const;

private:
    struct Api;
    void* library = nullptr;
    std::unique_ptr<Api> api;
    void* config = nullptr;
    std::map<juce::String, juce::Typeface::Ptr> typefaces;
};
