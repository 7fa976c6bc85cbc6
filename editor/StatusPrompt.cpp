/*
 * Keeps a prompt until its hold time passes, the summary changes, or the clock runs backwards;
 * textFor clears it only when it is called.
 */
#include "editor/StatusPrompt.h"

void StatusPrompt::show(const juce::String& text, const juce::String& summaryNow, double nowMs)
{
    prompt = text;
    summaryAtPrompt = summaryNow;
    shownAtMs = nowMs;
    active = true;
}

juce::String StatusPrompt::textFor(const juce::String& summary, double nowMs)
{
    if (active && (summary != summaryAtPrompt || nowMs - shownAtMs >= holdMs || nowMs < shownAtMs))
        active = false;
    return active ? prompt : summary;
}
