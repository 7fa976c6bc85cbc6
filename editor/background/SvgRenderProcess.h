#pragma once

#include <cstddef>
#include <cstdint>
#include <juce_graphics/juce_graphics.h>

/// Draws an SVG background in a process of its own, the helper program orvel-svg-render, bounded
/// by the operating system: the framework's SVG parser and renderer have more costly and faulty
/// paths than can be priced from outside, so what a drawing does to time, memory or the process
/// stays in the helper. The helper lives beside the module that links the editor (the plug-in's
/// binary inside its bundle, the standalone program, a test or tool program).
///
/// Helper protocol (one run per drawing): `orvel-svg-render --memory-mb N FILE` reads FILE whole,
/// bounds its own memory to N MiB before that, and writes to its standard output `magic`, the
/// width and the height (32-bit, this machine's byte order), then width x height pixels of
/// juce::Image::ARGB (premultiplied, 4 bytes each, rows top to bottom), and exits with 0; a
/// refused drawing exits with 1 and writes nothing.
class SvgRenderProcess
{
public:
    /// What starts every answer of the helper.
    static constexpr char magic[8] = {'O', 'R', 'V', 'L', 'S', 'V', 'G', '1'};
    static constexpr std::size_t headerBytes = sizeof(magic) + 8;

    /// Longest wall-clock time a drawing may take, start of the helper included: the editor
    /// waits for it on the message thread.
    static constexpr int shippedDeadlineMs = 2000;

    /// The deadline of this build: the shipped one, but four times as long in sanitizer builds
    /// (never shipped), where the helper takes most of a second to start and draws ten times
    /// slower, so that what draws in the shipped builds draws in their tests too.
#if ORVEL_SANITIZED
    static constexpr int deadlineMs = 4 * shippedDeadlineMs;
#else
    static constexpr int deadlineMs = shippedDeadlineMs;
#endif

    /// Memory the helper may use, in MiB: a picture within the size cap (256 MiB) with room for
    /// the framework's edge tables, fonts and the parsed document.
    static constexpr int memoryLimitMb = 1024;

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

    /// Draws the SVG text `data` (`size` bytes, any size the byte cap admits) in the helper and
    /// returns its picture: only a whole picture of the size the helper announced, within
    /// BackgroundImageReader::maxSide, from a helper that exited normally within `deadline`. A
    /// helper that passes the deadline or its memory limit, crashes or answers anything else is
    /// ended, and the drawing refused. Never waits longer than `deadlineMilliseconds` (plus the
    /// time to end the helper); sends no signal to, and keeps no memory in, the calling process.
    /// Message thread or any other non-real-time thread.
    Result draw(const char* data, std::size_t size, int deadlineMilliseconds = deadlineMs) const;

    const juce::File& helperFile() const { return helper; }

private:
    juce::File helper;
};
