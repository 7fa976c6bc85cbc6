#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <string>

/// Loading thread: reads a model file whole. Refuses (throws with a text naming the problem) a
/// path that does not name a regular file, a file larger than the engine's model file limit, and
/// an unreadable one. `keepReading` is asked between chunks; when it answers false, reading stops
/// and what was read so far is returned (the caller discards it).
std::string readModelFile(const juce::String& path, const std::function<bool()>& keepReading);
