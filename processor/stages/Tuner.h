#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>

/// Stage 1, the tuner: collects 4096-sample windows of input channel 0 (before the trim) and
/// finds the pitch in each by an average-magnitude-difference search over the lags of 55 ..
/// 2100 Hz, comparing every third sample of the window's first half.
///
/// Three departures keep it usable at every rate from 32 to 192 kHz and on every note:
/// - Above 2047 x 55 Hz (about 112.6 kHz) the window takes the mean of each group of
///   `getDecimation` input samples, so its rate stays at or below 112.6 kHz and the 2047-sample
///   lag limit still reaches 55 Hz (a low E string at 176.4 and 192 kHz is read at 88.2 and 96 kHz).
/// - The lag search is spread over the sub-blocks that follow a full window, half a lag per
///   window sample (at most 64 lags of 683 differences per 128-sample sub-block, 32 when
///   decimated), instead of running in one sub-block; it ends before the next window is full,
///   and publishes then.
/// - The period is the bottom of the first dip that the difference curve falls into below a fifth
///   of the way from its deepest point to its mean, not the deepest point itself (which stays the
///   answer when no dip qualifies): a
///   multiple of the period that happens to lie closer to a whole sample is otherwise deeper and
///   reads a lower octave or even another note (329.6 Hz at 44.1 kHz read as 65.9 Hz, a C).
///
/// The read-outs are atomics for the editor; they keep their values until a window publishes.
class Tuner
{
public:
    static constexpr int windowSize = 4096;

    /// Input samples averaged into one window sample at `sampleRate` (1 up to about 112.6 kHz).
    static int getDecimation(float sampleRate) noexcept;
    /// "C" .. "B" for note classes 0 .. 11, "--" for any other value.
    static juce::String noteNameOf(int noteIndex);

    /// Setup: an empty window, no search running (the read-outs are kept).
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// An empty window, no search running.
    void reset() noexcept;

    /// Real time: feeds channel 0 of one sub-block into the window and advances the search. The
    /// buffer is not changed.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Any thread: detected frequency in Hz (0 when too quiet), cents from the closest
    /// equal-tempered note (A4 = 440 Hz), note class 0 .. 11 (-1 when too quiet) and its name.
    float getFrequency() const noexcept { return tunerFrequency.load(); }
    float getCents() const noexcept { return tunerCents.load(); }
    int getNoteIndex() const noexcept { return tunerNoteIndex.load(); }
    juce::String getNoteName() const { return noteNameOf(getNoteIndex()); }

private:
    void windowFull(float windowRate) noexcept;
    void searchLags(int maxLags) noexcept;
    int periodLag() const noexcept;
    void publish(int lag) noexcept;

    std::array<float, windowSize> tunerBuffer{};
    int tunerWritePos = 0;
    // Partial mean of the current group of input samples (decimated rates only).
    float groupSum = 0.0f;
    int groupCount = 0;

    // The window under search: a copy, so the next window can fill meanwhile.
    std::array<float, windowSize> searchWindow{};
    // Difference of every lag searched (index = lag).
    std::array<float, 2048> lagDiffs{};
    double diffSum = 0.0;
    bool searching = false;
    float searchRate = 0.0f;
    int minLag = 0, nextLag = 0, maxLag = 0, bestLag = 0;
    float bestDiff = 0.0f;

    std::atomic<float> tunerFrequency{0.0f};
    std::atomic<float> tunerCents{0.0f};
    std::atomic<int> tunerNoteIndex{-1};
};
