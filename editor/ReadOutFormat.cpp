#include "editor/ReadOutFormat.h"

#include "processor/files/QuotedText.h"

#include <cmath>

namespace ReadOutFormat
{
juce::String fileNameOf(const juce::String& path)
{
    // Stored paths may come from another machine's state and need not be absolute; this keeps
    // the framework from resolving (and asserting about) a relative one. Nor need they be of a
    // file name's length.
    return QuotedText::path(juce::File::createFileWithoutCheckingPath(path).getFileName());
}

juce::String signedFixed(float value, int decimals)
{
    // The sign goes by the value as written: a tiny negative value (a parameter's default after
    // its range's float round trip) reads +0.00, not -0.00.
    auto text = juce::String(value, decimals);
    if (text.startsWithChar('-') && text.containsAnyOf("123456789") == false)
        text = text.substring(1);
    return (text.startsWithChar('-') ? "" : "+") + text;
}

TunerText tunerText(const juce::String& noteName, float cents, float frequencyHz)
{
    if (!(frequencyHz > 0.0f) || noteName == "--")
        return {"TUNER --", "Play a note", 0xffc9d1de, 0xffaab5c8};

    const float deviation = std::abs(cents);
    const juce::uint32 colour = deviation < 4.0f ? 0xff82f5ab : deviation < 10.0f ? 0xffffd56b : 0xffff7a7a;
    return {"TUNER " + noteName, juce::String(frequencyHz, 2) + " Hz | " + juce::String(cents, 1) + " cents", colour,
            0xffd7e0ef};
}

juce::String looperWord(bool recording, bool playing, int loopLengthSamples)
{
    if (recording)
        return "REC";
    if (playing)
        return "PLAY";
    return loopLengthSamples < 1 ? "EMPTY" : "READY";
}

NamText namText(const NamSlotView& view)
{
    const bool matchShown = view.loaded && view.autoMatch && !view.bypass;
    NamText text{view.statusText,
                 matchShown ? "NAM Match: " + signedFixed(view.matchGainDb, 2) + " dB" : juce::String("NAM Match: --")};

    // While a load runs or after one failed the requested path names a model that is not (yet,
    // or at all) the one playing: the slot's own text says what is going on.
    const bool loading = view.statusText.startsWith("NAM: Loading ");
    const bool failed = view.statusText.startsWith("NAM: Load failed");
    if (!view.loaded || loading || failed)
        return text;

    const auto name = fileNameOf(view.requestedPath);
    if (view.bypass)
    {
        text.status = "NAM: Bypassed (" + name + ")";
        return text;
    }
    text.status = "NAM: " + name;
    if (view.autoMatch)
        text.status += " [Match]";
    text.status += view.fullRig ? " [Full Rig]" : " [Amp Only]";
    text.status += " [Blend " + juce::String(juce::roundToInt(view.blend * 100.0)) + "%]";
    return text;
}

juce::String backgroundText(const juce::String& backgroundPath)
{
    // A relative path is never drawn (it would resolve against the working folder), so naming
    // it would claim a picture that is not there.
    return juce::File::isAbsolutePath(backgroundPath) ? "Background: " + fileNameOf(backgroundPath)
                                                      : "Background: Default";
}

juce::String backgroundDrawingText(const juce::String& path)
{
    return "Background: " + fileNameOf(path) + " (drawing)";
}

juce::String irRefusedText(int slot, const juce::String& reason, const juce::String& path)
{
    // The folders would crowd the reason out of its line; the file's name says which file. The
    // reader quotes a long path by its start only.
    const auto name = fileNameOf(path);
    const auto shown = path.isEmpty() ? reason : reason.replace(path, name).replace(QuotedText::path(path), name);
    return (slot == 0 ? "IR A refused: " : "IR B refused: ") + shown;
}

juce::String alignmentText(float correlation, float delayMs)
{
    return "Align Corr: " + signedFixed(correlation, 2) + " | B Delay: " + signedFixed(delayMs, 2) + " ms";
}

juce::String alignmentFailedText(const juce::String& reason)
{
    return reason.isEmpty() ? juce::String(alignmentUnavailableText) : "Align failed: " + reason;
}
} // namespace ReadOutFormat
