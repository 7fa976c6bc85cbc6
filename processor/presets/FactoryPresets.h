#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <vector>

class TarnAudioProcessor;

/// One built-in preset: values in plain units by parameter id (a choice as its index, a switch
/// as 0 or 1), except "drive", given on a 0..1 scale and applied as value x 9 + 1.
struct FactoryPreset
{
    juce::String name;
    juce::String category; // "Clean", "Crunch", "Lead" or "Utility"
    std::map<juce::String, float> values;
};

/// The eleven built-in presets and how one is applied.
class FactoryPresets
{
public:
    /// A new list of the eleven presets on every call, in list order.
    static std::vector<FactoryPreset> getFactoryPresets();

    /// Message thread. Returns every parameter to its default, unloads the model, empties both
    /// cabinet slots (unit impulses when prepared) and sets the preset's values, all recorded in
    /// undoManager as one transaction named after the preset. An index outside 0..10 does nothing.
    static void applyFactoryPreset(TarnAudioProcessor& processor, juce::UndoManager& undoManager, int index);
};
