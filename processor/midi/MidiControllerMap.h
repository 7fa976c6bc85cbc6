#pragma once

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

/// One row of the MIDI-mappable table: the label the editor shows, the parameter it drives and
/// the state key under which its controller number is saved.
struct MidiMappableParameter
{
    juce::String label;
    juce::String parameterId;
    juce::String stateKey;
};

/// MIDI learn and controller mapping over the 64-row table: a row is assigned the controller
/// number of the first control change that arrives after it was armed; afterwards every control
/// change of that number (any channel) sets the row's parameter to value / 127 (normalised).
///
/// Threads: `handleMidiControllers` runs on the audio thread; arming, the summary and the state's
/// reads and writes of the assignments run elsewhere. Everything shared is an atomic.
class MidiControllerMap
{
public:
    static constexpr int numRows = 64;
    static constexpr int numEntries = 128;

    /// The table, built on first use and constant afterwards; the row index is the assignment index.
    static const std::vector<MidiMappableParameter>& getMidiMappableParameters();

    /// Looks every row's parameter up once; the tree must outlive the map. All entries unassigned.
    explicit MidiControllerMap(juce::AudioProcessorValueTreeState& parameters);

    /// Audio thread, once per sub-block: learns or applies every complete 3-byte control change
    /// in order. Allocates nothing; parameter changes go out with host notification.
    void handleMidiControllers(const juce::MidiBuffer& midi) noexcept;

    /// Arms learning for rowIndex (0..63); any other index changes nothing.
    void beginMidiLearn(int rowIndex) noexcept;
    /// The armed row, -1 when none.
    int getMidiLearnIndex() const noexcept;

    /// "Label=CCn" for every assigned row in table order, joined by " | "; "No MIDI mappings"
    /// when none.
    juce::String getMidiMappingSummary() const;

    /// The controller (0..127) assigned to row, -1 when unassigned or row is outside 0..63.
    int getAssignment(int row) const noexcept;
    /// Stores controller clamped to -1..127 for row 0..63; other rows are ignored.
    void setAssignment(int row, int controller) noexcept;
    /// Sets every entry to -1.
    void clearAssignments() noexcept;

private:
    std::array<juce::RangedAudioParameter*, numRows> rowParameters{};
    std::atomic<int> midiLearnIndex{-1};
    std::array<std::atomic<int>, numEntries> midiCcAssignments;

    JUCE_DECLARE_NON_COPYABLE(MidiControllerMap)
};
