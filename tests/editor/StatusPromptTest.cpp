#include "editor/StatusPrompt.h"

#include <gtest/gtest.h>

TEST(StatusPrompt, HoldsUntilItsTimeIsUpOrTheSummaryChanges)
{
    struct Case
    {
        double atMs;
        const char* summary;
        const char* shown;
    };
    // Shown at 1000 ms over the summary "No MIDI mappings".
    const Case cases[]{
        {1000.0, "No MIDI mappings", "Tap tempo: 120.0 BPM"},
        {3999.0, "No MIDI mappings", "Tap tempo: 120.0 BPM"},
        {4000.0, "No MIDI mappings", "No MIDI mappings"},
        {1500.0, "CC21 -> Drive", "CC21 -> Drive"},
        {900.0, "No MIDI mappings", "No MIDI mappings"}, // a clock that went back ends it too
    };
    for (const auto& c : cases)
    {
        StatusPrompt prompt;
        EXPECT_EQ(prompt.textFor("No MIDI mappings", 0.0), "No MIDI mappings") << "nothing shown yet";
        prompt.show("Tap tempo: 120.0 BPM", "No MIDI mappings", 1000.0);
        EXPECT_EQ(prompt.textFor(c.summary, c.atMs), c.shown) << c.atMs << " " << c.summary;
        // Once ended it stays ended, even when the summary goes back.
        if (juce::String(c.shown) != "Tap tempo: 120.0 BPM")
        {
            EXPECT_EQ(prompt.textFor("No MIDI mappings", 1001.0), "No MIDI mappings") << c.atMs;
        }
    }
}
