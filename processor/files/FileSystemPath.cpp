/*
 * Converts JUCE path text to a std::filesystem::path in the platform's native encoding.
 */
#include "processor/files/FileSystemPath.h"

std::filesystem::path toFileSystemPath(const juce::String& path)
{
#if JUCE_WINDOWS
    return std::filesystem::path(path.toWideCharPointer());
#else
    return std::filesystem::path(path.toStdString());
#endif
}
