#pragma once

#include <juce_core/juce_core.h>

class TarnAudioProcessor;

/// What the cabinet read-outs were last written from: both slot paths, their refusals and the two
/// alignment values. The editor's timer compares the processor's current values with it (string and number
/// copies only, no file-system access) and rewrites the cabinet section only when one differs,
/// so presets, restored states and host automation show within one tick. Message thread.
class CabinetSectionWatch
{
public:
    struct Values
    {
        juce::String pathA, pathB;
        float correlation = 0.0f, delayMs = 0.0f;
        juce::String refusalA, refusalB;

        /// Equal when the texts match and each number is equal or both are NaN.
        bool sameAs(const Values& other) const noexcept;
    };

    /// The processor's current values (texts copied under its path lock).
    static Values read(const TarnAudioProcessor& processor);

    /// True before the first `remember`, or when `current` differs from what was remembered.
    bool differsFrom(const Values& current) const noexcept;
    void remember(Values shown);

private:
    Values last;
    bool hasLast = false;
};
