#pragma once

#include <juce_core/juce_core.h>

class TarnAudioProcessor;

/// Preset files (".zandel"): the body is exactly the processor's state blob, so a file saved by
/// one deliverable loads in the other. Message thread only.
class PresetFile
{
public:
    /// The extension every preset file is offered and saved with, dot included.
    static constexpr const char* extension = ".zandel";
    /// The name used when the player types nothing (or nothing usable).
    static constexpr const char* defaultName = "MyPreset";

    /// True when the file name ends in an extension: after its last dot, which is not its first
    /// character, 1 to 8 ASCII letters and digits beginning with a letter ("Clean.old", "rig.txt";
    /// not "Rock 2.5", "v1.2 lead" or "Take 3.").
    static bool hasExtension(const juce::String& fileName);

    /// Where the save dialog starts for a typed name: folder / name with ".zandel" replacing an
    /// extension the name has ("Clean.old" -> Clean.zandel) and added to any other name ("Rock 2.5"
    /// -> Rock 2.5.zandel). Surrounding white space and trailing dots are dropped ("Take 3." ->
    /// Take 3.zandel); path separators ('/', '\\', ':') become '-', so the file always lies
    /// directly in folder, and leading dots, dashes and spaces go, so it is never hidden; what is
    /// left blank becomes "MyPreset".
    static juce::File startFileForName(const juce::String& typedName, const juce::File& folder);

    /// The file the save writes for what the chooser returned: trailing dots and spaces dropped,
    /// then ".zandel" appended when the name has no extension ("v1.2 lead" -> v1.2 lead.zandel);
    /// another extension stays ("rig.txt"), ".zandel" in any case becomes ".zandel".
    static juce::File withDefaultExtension(const juce::File& chosen);

    /// Writes the processor's current state blob to target (through a temporary file beside it,
    /// which then replaces it). Empty on success, otherwise the reason shown to the player.
    static juce::String write(TarnAudioProcessor& processor, const juce::File& target);

    /// Reads a preset file into blob and checks that it is a state blob the processor accepts
    /// (nothing is applied). Empty on success, otherwise the reason shown to the player; a file
    /// larger than any state blob is refused before it is read.
    static juce::String read(const juce::File& file, juce::MemoryBlock& blob);
};
