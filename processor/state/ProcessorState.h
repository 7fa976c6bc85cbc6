#pragma once

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class TarnAudioProcessor;

/// The processor's state blob: "VC2!", a little-endian 32-bit length L, L bytes of single-line
/// UTF-8 XML (declaration, one space, root "Parameters") and a zero byte; L = blob size - 9.
/// The root carries one "PARAM" child per parameter ("id", plain "value") and the attributes
/// "cabIrPath", "cabIrPathA", "cabIrPathB", "bgImagePath", "namModelPath" and one controller
/// number per MIDI table row under the row's state key (-1 when unassigned).
///
/// Threads: save and restore run on the message thread or the wrapper's state thread, never on
/// the audio thread; the parameter tree's lock and `pathLock` are taken one after the other.
class ProcessorState
{
public:
    static constexpr std::uint32_t magic = 0x21324356; // "VC2!" read little-endian
    /// Larger blobs are refused before anything is read from the XML text.
    static constexpr int maxBlobBytes = 4 * 1024 * 1024;
    /// Deepest element nesting accepted (the writer produces 2: the root and its "PARAM" children).
    static constexpr int maxXmlDepth = 32;
    /// Most attributes of one element (the writer puts 69 on the root, 2 on each "PARAM").
    static constexpr int maxAttributesPerElement = 256;
    /// Most children of one element (the writer puts one "PARAM" per parameter, 111, on the root).
    static constexpr int maxChildrenPerElement = 1024;
    /// Most elements and attributes of one state (the writer produces 112 and 291).
    static constexpr int maxXmlElements = 4096;
    static constexpr int maxXmlAttributes = 8192;
    /// The widest text a save writes for a parameter's value (the framework writes a float in
    /// at most 23 characters).
    static constexpr int maxSavedNumberBytes = 32;

    explicit ProcessorState(TarnAudioProcessor& processor) noexcept : processor(processor) {}

    /// Replaces destData's content with the blob of the processor's current state. A path holding
    /// a character XML does not allow is saved empty, so that every saved state restores.
    void save(juce::MemoryBlock& destData) const;

    /// Restores the processor from a blob; false, with nothing changed (parameters, paths, MIDI
    /// assignments, model), when data is not a valid blob. Values that are not finite become the
    /// parameter's default; other values, controller numbers and choice indexes are clamped into
    /// range. A slot or model path that cannot be loaded is kept for the next save (the slot
    /// plays the unit impulse; the model slot shows its failure status).
    ///
    /// What plays is what the next save writes: every parameter's value is written back as the
    /// parameter took it (a missing one as its default), each controller number as assigned, and
    /// whatever else the state carried (unknown attributes and elements) as it was. So restoring
    /// a saved state and saving again gives the same bytes.
    bool restore(const void* data, int sizeInBytes);

    /// Writes xml as a blob (magic, length, single-line text with declaration, zero byte).
    static void writeBlob(const juce::XmlElement& xml, juce::MemoryBlock& destData);

    /// The XML of a valid blob, or nullptr: too short, another magic, a length of 0 or with the
    /// top bit set, larger than maxBlobBytes, text (up to its first NUL) that is not well-formed
    /// UTF-8 of characters XML allows (see WellFormedUtf8), text that is not plain XML within
    /// maxXmlDepth (see StateXmlCheck; a character reference must also name a character XML
    /// allows), a root whose tag is not "Parameters" (any case), an element that gives one
    /// attribute twice, two children of the root with the same "id", or more elements or
    /// attributes than the limits above, counted on the state as a save writes it back (with the
    /// root's path and controller attributes and one "PARAM" per parameter), binary ("base64:")
    /// values that declare a negative size or more than maxBlobBytes together, or a state from
    /// which a save would write a blob larger than maxBlobBytes (counted with each parameter value
    /// maxSavedNumberBytes wide and each controller number 3 wide; the writer escapes '&', '<',
    /// '>', '"', control and non-ASCII characters into up to ten bytes). So what a save writes
    /// after a restore is accepted again. A declared length beyond the data uses the bytes
    /// present. Takes time linear in the blob's size (see StateXmlReader).
    static std::unique_ptr<juce::XmlElement> readBlob(const void* data, int sizeInBytes);

private:
    /// Writes into tree, for every parameter, the value it will take from it.
    void sanitiseParameterValues(juce::ValueTree& tree) const;
    /// The plain value a parameter takes from stored (a "value" property, void when missing).
    static float playedValue(const juce::RangedAudioParameter& parameter, const juce::var& stored);

    TarnAudioProcessor& processor;
};
