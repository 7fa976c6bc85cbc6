#pragma once

#include <juce_core/juce_core.h>

/// Text from outside (a path from a saved state or the command line, a message that quotes a
/// file's contents) as a message shown to the player or printed may quote it: a bounded prefix,
/// so that a path or a file of megabytes does not become a status line of megabytes. Whatever
/// bytes it is given, what it returns is well-formed UTF-8 cut at whole characters: a byte that
/// begins no character is quoted as U+FFFD.
class QuotedText
{
public:
    /// Characters of a path or file name quoted whole: every file name (at most 255) and every
    /// path of the classic Windows length fit.
    static constexpr int maxPathCharacters = 260;
    /// Characters of a whole message (an error from the model engine, say) shown at most.
    static constexpr int maxMessageCharacters = 1024;

    /// path unchanged up to maxPathCharacters characters, else its first maxPathCharacters
    /// characters followed by "...".
    static juce::String path(const juce::String& path);
    /// The last component of path (what follows its last separator, the whole path when it has
    /// none), bounded as path() bounds a path.
    static juce::String fileName(const juce::String& path);
    /// text unchanged up to maxMessageCharacters characters, else cut there and followed by "...".
    static juce::String message(const juce::String& text);
    /// The same for NUL-terminated text meant as UTF-8 (an exception's what(), which may quote a
    /// file's bytes as they are), read no further than the characters kept.
    static juce::String message(const char* utf8Text);
};
