#pragma once

#include "editor/background/StopSignal.h"
#include "editor/background/SvgBackgroundReader.h"

#include <cstddef>
#include <cstdint>
#include <juce_graphics/juce_graphics.h>

/// Draws an SVG background in a process of its own, the helper program orvel-svg-render, bounded
/// by the operating system: what the framework's SVG parser and renderer do to time, memory or
/// the process stays in the helper. The helper lives beside the module that links the editor (the
/// plug-in's binary inside its bundle, the standalone program, a test or tool program).
///
/// Helper protocol (one run per drawing): `orvel-svg-render --memory-mb N --cpu-seconds S
/// [--view W H MIN MAX] FILE` holds itself to N MiB and S seconds of processor time before it
/// reads FILE ("-": standard input) whole, then writes to its standard output `magic`, the width
/// and the height (32-bit, this machine's byte order), width x height pixels of
/// juce::Image::ARGB (premultiplied, 4 bytes each, rows top to bottom) and `trailer`, and exits
/// with 0. The view is SvgBackgroundReader::View; without it the drawing is drawn at its own size.
/// A refused drawing exits with 1 and writes nothing.
class SvgRenderProcess
{
public:
    /// What starts every answer of the helper, and what ends it: a picture counts only when the
    /// helper finished writing it, whether or not its exit status can be had (a host that ignores
    /// SIGCHLD, or reaps every child itself, takes it away).
    static constexpr char magic[8] = {'O', 'R', 'V', 'L', 'S', 'V', 'G', '2'};
    static constexpr char trailer[8] = {'O', 'R', 'V', 'L', 'E', 'N', 'D', '2'};
    static constexpr std::size_t headerBytes = sizeof(magic) + 8;

    /// What the helper may take. Processor time, not the wall clock, decides what draws: a busy
    /// machine must not change which drawings are refused.
    struct Limits
    {
        /// Processor time (user and system on Linux, user on Windows), whole seconds.
        int cpuSeconds;
        /// Memory (address space on Linux, committed memory on Windows), MiB.
        int memoryMb;
        /// Wall-clock time after which a helper that sleeps or blocks is ended: far beyond what
        /// the processor time allows on a machine busy with four times as many threads as cores.
        int backstopMs;
    };

    /// The shipped limits: every real drawing tried (documentation diagrams, icon themes, vector
    /// editor exports, an 8192 x 8192 drawing, text with thousands of fonts installed) takes well
    /// under a second of processor time at the largest view; a picture at the view's largest size
    /// is 76 MiB at twice a display scale of 2.
    static constexpr Limits shippedLimits{8, 1024, 120000};

    /// The limits of this build: the shipped ones, but with four times the processor time and
    /// backstop in sanitizer builds (never shipped), whose helper runs many times slower.
#if ORVEL_SANITIZED
    static constexpr Limits limits{4 * shippedLimits.cpuSeconds, shippedLimits.memoryMb, 4 * shippedLimits.backstopMs};
#else
    static constexpr Limits limits = shippedLimits;
#endif

    /// The helper's file name.
#if JUCE_WINDOWS
    static constexpr const char* helperName = "orvel-svg-render.exe";
#else
    static constexpr const char* helperName = "orvel-svg-render";
#endif

    /// The helper beside the module this code is linked into (the plug-in's binary when it is
    /// linked into the plug-in, else the program).
    static juce::File helperBesideThisModule();

    struct Result
    {
        juce::Image image; // null when refused
        juce::String why;  // empty when drawn; else why it was refused, naming no user data
    };

    /// `helper` is the program to run (helperBesideThisModule() in the editor).
    explicit SvgRenderProcess(juce::File helper = helperBesideThisModule()) : helper(std::move(helper)) {}

    /// Draws the SVG text `data` (`size` bytes, any size the byte cap admits) in the helper, placed
    /// in `view`, and returns its picture: only a whole picture of the size the helper announced,
    /// within BackgroundImageReader::maxSide, followed by the trailer. A helper that passes its
    /// limits, crashes, exits with a failure or answers anything else is refused; the helper and
    /// anything it started (Linux: its process group; Windows: its job) are ended before this
    /// returns, whatever the answer. Returns at once, refused, once `stop` (may be null) is
    /// raised, ending the helper. Sends no signal to, and keeps no memory in, the calling
    /// process. Any thread but the audio thread; the message thread would wait on the drawing.
    Result draw(const char* data, std::size_t size, const SvgBackgroundReader::View& view = {},
                const Limits& bounds = limits, const StopSignal* stop = nullptr) const;

    const juce::File& helperFile() const
    {
        return helper;
    }

private:
    juce::File helper;
};
