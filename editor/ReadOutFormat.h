#pragma once

#include <juce_core/juce_core.h>

/// The texts and colours of the editor's read-outs, computed from plain values so that the
/// timer only copies processor state and sets labels. Every function is pure and allocates only
/// the strings it returns; message thread by convention, but safe on any thread.
namespace ReadOutFormat
{
/// The name shown for a stored path: the framework's file name of it (the text after the
/// platform's last separator), so a '\' inside a Linux or macOS file name stays in the name.
juce::String fileNameOf(const juce::String& path);

/// `value` in fixed notation with `decimals` digits after the point, preceded by "+" unless it
/// is negative as written: values that round to zero (-0, -0.004 with two decimals) read "+0.00".
juce::String signedFixed(float value, int decimals);

struct TunerText
{
    juce::String note, detail;
    juce::uint32 noteColour = 0, detailColour = 0;
};
/// The two tuner labels for a note name ("C" .. "B", or "--"), a deviation in cents and a
/// frequency in Hz. No note (frequency not above 0, or "--") reads "TUNER --" / "Play a note".
/// The note colour follows |cents|: below 4 green, below 10 amber, else red.
TunerText tunerText(const juce::String& noteName, float cents, float frequencyHz);

/// "REC" while recording or overdubbing, else "PLAY" while playing, else "EMPTY" for a loop
/// shorter than one sample, else "READY".
juce::String looperWord(bool recording, bool playing, int loopLengthSamples);

/// Everything the model read-outs depend on, as read from the processor and the NAM controls.
struct NamSlotView
{
    bool loaded = false;        // a runtime is published
    juce::String statusText;    // the slot's own status text ("NAM: ...")
    juce::String requestedPath; // the model path the slot was last asked for
    bool bypass = false, autoMatch = false, fullRig = false;
    double blend = 1.0; // 0 .. 1
    float matchGainDb = 0.0f;
};
struct NamText
{
    juce::String status, match;
};
/// The NAM status and match labels. The status text is shown unchanged while no model is loaded,
/// while a load runs and after a load failed (an older model may still play: the requested path
/// then names a file that is not playing); otherwise the requested file's name with its
/// bypass/match/rig/blend decorations.
NamText namText(const NamSlotView& view);

/// The background label: "Background: " and the file name of an absolute path (whether or not
/// it loads), else "Background: Default" (empty or relative: the built-in picture is drawn).
juce::String backgroundText(const juce::String& backgroundPath);
/// The background label while the picture of `path` is being drawn: "Background: ", its file
/// name and " (drawing)".
juce::String backgroundDrawingText(const juce::String& path);

/// The alignment label when both slots hold a file: correlation and delay (ms), signed, two decimals.
juce::String alignmentText(float correlation, float delayMs);
/// The cabinet section's message line for a refused impulse response: "IR A refused: " (slot 0)
/// or "IR B refused: " and the reason, with the refused file's full `path` in it shortened to the
/// file's name.
juce::String irRefusedText(int slot, const juce::String& reason, const juce::String& path);
/// The alignment label when the alignment cannot run: a slot without a file it plays.
inline constexpr const char* alignmentUnavailableText = "Align: Load IR A and B";
/// The alignment label after an alignment with both files failed: "Align failed: " and the
/// processor's reason ("IR B cannot be read"); the unavailable text when there is no reason.
juce::String alignmentFailedText(const juce::String& reason);
} // namespace ReadOutFormat
