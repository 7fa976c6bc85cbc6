#include "editor/PresetFile.h"

#include "processor/TarnAudioProcessor.h"
#include "processor/state/ProcessorState.h"

juce::File PresetFile::startFileForName(const juce::String& typedName, const juce::File& folder)
{
    // getChildFile would follow separators and ".." out of the folder: a typed name never picks
    // another folder, the chooser does that. Leading dots would hide the file (and leave
    // withFileExtension nothing but an extension to replace).
    auto name = typedName.replaceCharacters("/\\:", "---").trim().trimCharactersAtStart(". -");
    if (name.isEmpty())
        name = defaultName;
    return folder.getChildFile(name).withFileExtension(extension);
}

juce::File PresetFile::withDefaultExtension(const juce::File& chosen)
{
    return chosen.getFileExtension().isEmpty() ? chosen.withFileExtension(extension) : chosen;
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
    if (!file.existsAsFile())
        return name + " does not exist.";
    if (file.getSize() > largestBlob)
        return name + " is too large to be an Orvel preset; nothing was changed.";
    blob.reset();
    if (!file.loadFileAsData(blob))
        return name + " could not be read; nothing was changed.";
    const auto xml = ProcessorState::readBlob(blob.getData(), static_cast<int>(blob.getSize()));
    if (xml == nullptr || !juce::ValueTree::fromXml(*xml).isValid())
        return name + " is not an Orvel preset; nothing was changed.";
    return {};
}
