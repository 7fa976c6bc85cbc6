/*
 * Table-driven tests of ReadOutFormat's pure text functions: tuner note and detail text with their
 * colours, signed fixed-decimal numbers, looper state words, file names taken from paths,
 * background and IR refusal labels, and the NAM slot's status and match labels. Each test runs
 * rows of inputs against expected strings and prints the input on failure so the failing row can
 * be found. QuotedText is used to build a refusal message in the quoted form the file reader
 * produces.
 */
#include "editor/ReadOutFormat.h"
#include "processor/files/QuotedText.h"

#include <gtest/gtest.h>

namespace RF = ReadOutFormat;

TEST(ReadOutFormat, TunerTextAndColoursFollowTheCentsThresholds)
{
    // The rows pin the bands: under 4 cents either way is green, from 4 up to under 10 is amber,
    // and 10 or more is red. For example, 3.99 is green, 4.0 and -9.99 are amber, and 10.0 and
    // -49.5 are red.
    constexpr juce::uint32 green = 0xff82f5ab, amber = 0xffffd56b, red = 0xffff7a7a, detail = 0xffd7e0ef;
    struct Row
    {
        const char* note;
        float cents, hz;
        const char *noteText, *detailText;
        juce::uint32 noteColour, detailColour;
    };
    // The last four rows show that a zero, negative or NaN frequency, or the note "--", gives the
    // placeholder text and its own grey colours, whatever the cents.
    const Row rows[] = {
        {"A", 0.0f, 440.0f, "TUNER A", "440.00 Hz | 0.0 cents", green, detail},
        {"A", 3.99f, 440.0f, "TUNER A", "440.00 Hz | 4.0 cents", green, detail}, // colour from the value, not the text
        {"A", -3.99f, 440.0f, "TUNER A", "440.00 Hz | -4.0 cents", green, detail},
        {"E", 4.0f, 82.41f, "TUNER E", "82.41 Hz | 4.0 cents", amber, detail},
        {"E", -9.99f, 82.41f, "TUNER E", "82.41 Hz | -10.0 cents", amber, detail},
        {"A#", 10.0f, 110.04f, "TUNER A#", "110.04 Hz | 10.0 cents", red, detail},
        {"A", -3.2f, 110.04f, "TUNER A", "110.04 Hz | -3.2 cents", green, detail},
        {"G#", -49.5f, 1661.22f, "TUNER G#", "1661.22 Hz | -49.5 cents", red, detail},
        {"C", 2.0f, 0.0f, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8},  // valid note, no frequency
        {"C", 2.0f, -1.0f, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8}, // negative frequency
        {"--", 0.0f, 220.0f, "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8},
        {"C", 0.0f, std::numeric_limits<float>::quiet_NaN(), "TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8},
    };
    for (const auto& r : rows)
    {
        const auto t = RF::tunerText(r.note, r.cents, r.hz);
        EXPECT_EQ(t.note, r.noteText) << r.note << " " << r.cents;
        EXPECT_EQ(t.detail, r.detailText) << r.note << " " << r.cents;
        EXPECT_EQ(t.noteColour, r.noteColour) << r.note << " " << r.cents;
        EXPECT_EQ(t.detailColour, r.detailColour) << r.note << " " << r.cents;
    }
}

TEST(ReadOutFormat, SignedNumbersHaveFixedDecimalsAndAPlusFromZeroUp)
{
    // Values are rounded to the given number of decimals, so 12.345f becomes +12.35 and 0.96 at
    // one decimal becomes +1.0. A plus sign is shown from zero up, and any value that rounds to
    // zero, including -0.0 and -0.004, prints as +0.00.
    const std::tuple<float, int, const char*> rows[] = {
        {0.0f, 2, "+0.00"},     {-0.0f, 2, "+0.00"}, {0.93f, 2, "+0.93"},    {-0.35f, 2, "-0.35"},
        {1.25f, 2, "+1.25"},    {-3.4f, 2, "-3.40"}, {12.345f, 2, "+12.35"}, {-0.004f, 2, "+0.00"},
        {100.0f, 2, "+100.00"}, {0.96f, 1, "+1.0"},  {-20.0f, 1, "-20.0"},
    };
    for (const auto& [value, decimals, text] : rows)
        EXPECT_EQ(RF::signedFixed(value, decimals), text) << value;
    // Both numbers use two decimals; only the delay carries the "ms" unit.
    EXPECT_EQ(RF::alignmentText(0.93f, -0.35f), "Align Corr: +0.93 | B Delay: -0.35 ms");
    EXPECT_EQ(RF::alignmentText(0.0f, 0.0f), "Align Corr: +0.00 | B Delay: +0.00 ms");
}

TEST(ReadOutFormat, LooperWords)
{
    // Recording wins over playing, so overdubbing reads REC. When the looper is idle, a positive
    // length reads READY, and zero or a negative length reads EMPTY.
    const std::tuple<bool, bool, int, const char*> rows[] = {
        {false, false, 0, "EMPTY"},  {false, false, 1, "READY"}, {true, false, 0, "REC"},
        {false, true, 4800, "PLAY"}, {true, true, 4800, "REC"}, // overdubbing records while it plays
        {false, false, -5, "EMPTY"},
    };
    for (const auto& [recording, playing, length, word] : rows)
        EXPECT_EQ(RF::looperWord(recording, playing, length), word) << recording << playing << length;
}

TEST(ReadOutFormat, NamesAreFileNamesOfThisPlatform)
{
    // Paths are built with this platform's separator so that the same rows hold on every platform.
    const auto sep = juce::File::getSeparatorString();
    EXPECT_EQ(RF::fileNameOf(sep + "models" + sep + "lead.nam"), "lead.nam");
    EXPECT_EQ(RF::fileNameOf("lead.nam"), "lead.nam");
    // An empty path means no image has been chosen.
    EXPECT_EQ(RF::backgroundText(""), "Background: Default");
    EXPECT_EQ(RF::backgroundText(sep + "pics" + sep + "stage.png"), "Background: stage.png");
    // Never drawn, so never named.
    EXPECT_EQ(RF::backgroundText("stage.png"), "Background: Default");
    // Only a path that begins with the separator is named. A bare name and a relative path both
    // fall back to Default.
    EXPECT_EQ(RF::backgroundText("pics" + sep + "stage.png"), "Background: Default");
    // A name from a state may be of any length; a label quotes its start.
    const juce::String longName(std::string(70000, 'n'));
    EXPECT_EQ(RF::backgroundText(sep + "pics" + sep + longName), "Background: " + longName.substring(0, 260) + "...");
    // A refusal names the file, not its folders, also when the reader quoted only a path's start.
    const auto folder = sep + "irs" + sep + juce::String(std::string(300, 'f')) + sep;
    // Slot index 0 reads "IR A" and index 1 reads "IR B". In both cases the message keeps only the
    // file name, whether it held the full path or the quoted form.
    EXPECT_EQ(RF::irRefusedText(0, "Impulse response file not found: " + folder + "cab.wav", folder + "cab.wav"),
              "IR A refused: Impulse response file not found: cab.wav");
    EXPECT_EQ(RF::irRefusedText(1, "Impulse response file not found: " + QuotedText::path(folder + "cab.wav"),
                                folder + "cab.wav"),
              "IR B refused: Impulse response file not found: cab.wav");
#if !JUCE_WINDOWS
    // A backslash is an ordinary character in a file name here.
    EXPECT_EQ(RF::fileNameOf("/models/amp\\lead.nam"), "amp\\lead.nam");
    // Off Windows, only '/' splits a path, so the backslash stays inside the name.
    EXPECT_EQ(RF::backgroundText("/pics/a\\b.png"), "Background: a\\b.png");
#endif
}

TEST(ReadOutFormat, ModelLabelInEachSlotState)
{
    const auto sep = juce::File::getSeparatorString();
    const auto lead = sep + "m" + sep + "lead.nam";
    struct Row
    {
        const char* what;
        RF::NamSlotView view;
        juce::String status, match;
    };
    // Every view asks for the same file, lead.nam, so only the state flags, status text, blend and
    // gain vary between rows.
    auto view = [&](bool loaded, juce::String status, bool bypass, bool match, bool rig, double blend, float gain)
    {
        RF::NamSlotView v;
        v.loaded = loaded;
        v.statusText = std::move(status);
        v.requestedPath = lead;
        v.bypass = bypass;
        v.autoMatch = match;
        v.fullRig = rig;
        v.blend = blend;
        v.matchGainDb = gain;
        return v;
    };
    const Row rows[] = {
        {"none", view(false, "NAM: Ready to load", false, true, true, 1.0, 0.0f), "NAM: Ready to load",
         "NAM Match: --"},
        {"off", view(false, "NAM: Off", false, true, true, 1.0, 0.0f), "NAM: Off", "NAM Match: --"},
        {"first load running", view(false, "NAM: Loading lead.nam", false, true, true, 1.0, 0.0f),
         "NAM: Loading lead.nam", "NAM Match: --"},
        {"loaded, all on", view(true, "NAM: lead.nam | 48000 Hz", false, true, true, 1.0, 1.25f),
         "NAM: lead.nam [Match] [Full Rig] [Blend 100%]", "NAM Match: +1.25 dB"},
        {"loaded, amp only", view(true, "NAM: lead.nam | 48000 Hz", false, false, false, 0.5, -3.4f),
         "NAM: lead.nam [Amp Only] [Blend 50%]", "NAM Match: --"},
        {"blend rounds", view(true, "NAM: lead.nam | 48000 Hz", false, true, false, 0.996, -3.4f),
         "NAM: lead.nam [Match] [Amp Only] [Blend 100%]", "NAM Match: -3.40 dB"},
        {"bypassed", view(true, "NAM: lead.nam | 48000 Hz", true, true, true, 1.0, 2.0f), "NAM: Bypassed (lead.nam)",
         "NAM Match: --"},
        // An older model still plays while the newer one loads or after it failed: the label must
        // not name the requested file as if it were playing; the match gain is the older model's.
        {"newer load running", view(true, "NAM: Loading lead.nam", false, true, true, 1.0, 0.5f),
         "NAM: Loading lead.nam", "NAM Match: +0.50 dB"},
        {"newer load failed",
         view(true, "NAM: Load failed; previous model retained. bad weights", false, false, true, 1.0, 0.0f),
         "NAM: Load failed; previous model retained. bad weights", "NAM Match: --"},
        {"failed, nothing kept",
         view(false, "NAM: Load failed; previous model retained. bad", false, true, true, 1.0, 0.0f),
         "NAM: Load failed; previous model retained. bad", "NAM Match: --"},
    };
    for (const auto& r : rows)
    {
        const auto text = RF::namText(r.view);
        EXPECT_EQ(text.status, r.status) << r.what;
        EXPECT_EQ(text.match, r.match) << r.what;
    }
}
