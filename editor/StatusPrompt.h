#pragma once

#include <juce_core/juce_core.h>

/// A short message (the MIDI learn prompt, a tapped tempo) shown in place of the MIDI mapping
/// summary. The timer rewrites that label on every tick, so without a hold a prompt would be
/// readable for one tick only. Message thread only.
class StatusPrompt
{
public:
    /// How long a prompt stays up at most, in milliseconds.
    static constexpr double holdMs = 3000.0;

    /// Shows text from nowMs on; summaryNow is the mapping summary at that moment.
    void show(const juce::String& text, const juce::String& summaryNow, double nowMs);

    /// What the label shows at nowMs: the prompt while it holds, else the summary. A prompt ends
    /// after holdMs, or as soon as the summary changes (a learned controller shows at once).
    juce::String textFor(const juce::String& summary, double nowMs);

private:
    juce::String prompt, summaryAtPrompt;
    double shownAtMs = 0.0;
    bool active = false;
};
