#include "editor/PresetFile.h"

#include "processor/TarnAudioProcessor.h"
#include "processor/files/RegularFileReader.h"
#include "processor/files/WellFormedUtf8.h"
#include "processor/state/ProcessorState.h"

namespace
{
// Windows drops trailing dots and spaces from file names; dropping them everywhere keeps the
// name the same file on every platform.
juce::String withoutTrailingDots(const juce::String& name)
{
    return name.trimCharactersAtEnd(". ");
}

bool isPresetExtension(const juce::String& name)
{
    return PresetFile::hasExtension(name) &&
           name.fromLastOccurrenceOf(".", true, false).equalsIgnoreCase(PresetFile::extension);
}
} // namespace

bool PresetFile::hasExtension(const juce::String& fileName)
{
    // Names like "Rock 2.5" or "v1.2 lead" carry dots of their own: only a short word after the
    // last dot reads as a type, so the rest of the name is never cut off as one.
    const int dot = fileName.lastIndexOfChar('.');
    if (dot <= 0)
        return false;
    const auto suffix = fileName.substring(dot + 1);
    return suffix.length() >= 1 && suffix.length() <= 8 &&
           juce::String("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").containsChar(suffix[0]) &&
           suffix.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

juce::File PresetFile::startFileForName(const juce::String& typedName, const juce::File& folder)
{
    // getChildFile would follow separators and ".." out of the folder: a typed name never picks
    // another folder, the chooser does that. Leading dots would hide the file.
    auto name = withoutTrailingDots(typedName.replaceCharacters("/\\:", "---").trim().trimCharactersAtStart(". -"));
    if (hasExtension(name))
        name = withoutTrailingDots(name.upToLastOccurrenceOf(".", false, false));
    if (name.isEmpty())
        name = defaultName;
    return folder.getChildFile(name + extension);
}

juce::File PresetFile::withDefaultExtension(const juce::File& chosen)
{
    auto name = withoutTrailingDots(chosen.getFileName());
    if (name.isEmpty())
        name = defaultName;
    // "Load Preset" lists "*.zandel", which does not match "rig.ZANDEL" where file names are
    // case-sensitive.
    if (isPresetExtension(name))
        name = name.upToLastOccurrenceOf(".", false, false) + extension;
    else if (!hasExtension(name))
        name += extension;
    return chosen.getSiblingFile(name);
}

juce::String PresetFile::write(TarnAudioProcessor& processor, const juce::File& target)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    // replaceWithData deletes the target when given nothing: never let an empty blob do that.
    if (blob.isEmpty())
        return "The preset was not saved: the current state could not be read.";
    if (!target.replaceWithData(blob.getData(), blob.getSize()))
        return "The preset could not be written to " + target.getFullPathName() +
               " (is the folder writable and the disk not full?).";
    return {};
}

juce::String PresetFile::read(const juce::File& file, juce::MemoryBlock& blob)
{
    // The blob is the magic, a 32-bit length, the XML text and a zero byte.
    constexpr juce::int64 largestBlob = static_cast<juce::int64>(ProcessorState::maxBlobBytes) + 9;
    const auto name = file.getFileName();
    // Opened once and checked by its handle: a pipe or device named like a preset would otherwise
    // block the message thread until something wrote to it.
    const auto read = RegularFileReader::read(file.getFullPathName(), largestBlob);
    switch (read.status)
    {
    case RegularFileReader::Status::ok:
        break;
    case RegularFileReader::Status::missing:
        return name + " does not exist.";
    case RegularFileReader::Status::notRegular:
        return name + (file.isDirectory() ? " is a folder" : " is not a regular file") +
               ", not an Orvel preset; nothing was changed.";
    case RegularFileReader::Status::tooLarge:
        return name + " is too large to be an Orvel preset; nothing was changed.";
    case RegularFileReader::Status::unreadable:
    case RegularFileReader::Status::stopped:
        return name + " could not be read" +
               (read.systemError.empty()
                    ? juce::String()
                    : " (" + WellFormedUtf8::toStringForMessage(read.systemError.data(), read.systemError.size()) +
                          ")") +
               "; nothing was changed.";
    }
    blob.replaceAll(read.bytes.data(), read.bytes.size());
    const auto xml = ProcessorState::readBlob(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml == nullptr || !juce::ValueTree::fromXml(*xml).isValid())
        return name + " is not an Orvel preset; nothing was changed.";
    return {};
}
