#pragma once

#include <filesystem>
#include <juce_core/juce_core.h>

/// The std::filesystem::path of a path held as JUCE text, every character kept: on Windows built
/// from UTF-16 (a std::string there goes through the narrow code page, which mangles or refuses
/// characters outside it), elsewhere from UTF-8, the file system's own encoding. Any thread; it
/// allocates, so never on the audio thread.
std::filesystem::path toFileSystemPath(const juce::String& path);
