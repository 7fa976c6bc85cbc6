#pragma once

#include <cstddef>
#include <cstdint>
#include <juce_core/juce_core.h>
#include <optional>

/// The one rule by which bytes from outside (state and preset text, file paths, metadata, messages
/// that quote a file) become framework text: only as well-formed UTF-8.
///
/// The framework's strings take any bytes but size a copy by decoding them and make it by copying
/// them: an overlong form, a surrogate, a sequence cut short or a code point beyond U+10FFFF
/// (as a character reference to one writes it) decodes to fewer or other bytes than it holds, so
/// that a later copy or cut of the string writes past its allocation. Its own validity test takes
/// overlong forms and surrogates, which its parser then reads as other characters ("C0 BC" as '<').
/// Any thread, no allocation except where a string is made.
class WellFormedUtf8
{
public:
    /// The length (1 to 4) of the well-formed character text begins with, reading at most
    /// `available` bytes, its code point in `character`; 0 when no well-formed character begins
    /// there (an overlong form, a surrogate, beyond U+10FFFF, a stray or missing continuation
    /// byte, or nothing available). NUL is a character of length 1 here.
    static int decode(const char* text, std::size_t available, std::uint32_t& character) noexcept;

    /// True when text[0, length) is whole well-formed characters holding no NUL.
    static bool isWellFormed(const char* text, std::size_t length) noexcept;

    /// A character XML 1.0 allows: #x9, #xA, #xD, #x20-#xD7FF, #xE000-#xFFFD, #x10000-#x10FFFF.
    static constexpr bool isXmlCharacter(std::uint32_t c) noexcept
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    }

    /// True when text[0, length) is well-formed and every character is one XML allows (so no NUL).
    static bool isXmlText(const char* text, std::size_t length) noexcept;
    /// The same for framework text (a path the player picked, say): true when a saved state can
    /// carry it as it is.
    static bool isXmlText(const juce::String& text) noexcept;

    /// text[0, length) as framework text when it is well-formed (isWellFormed), else nothing.
    static std::optional<juce::String> toString(const char* text, std::size_t length);

    /// Text for a message, whatever the bytes: text[0, length) up to its first NUL, each byte that
    /// begins no well-formed character shown as U+FFFD. Always well-formed.
    static juce::String toStringForMessage(const char* text, std::size_t length);
};
