#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 23, the metronome: a 15 ms sine click per beat on channels 0 and 1, 1500 Hz on the first
/// beat of the bar and 1000 Hz on the others, at `metroBpm` or (with `metroSync`) the driver's
/// tempo. Runs with `metroEnable`, and with `metroSync` only while the host transport plays.
/// After a reset the first click sounds one beat after the start, and it is the accented one.
class Metronome
{
public:
    /// Beats per bar of each `metroTimeSig` index (4/4, 3/4, 6/8, 5/4, 7/8); beats are counted at
    /// the tempo's beat rate whatever the signature.
    static int beatsPerBar(int timeSignatureIndex) noexcept;

    /// Setup: clears the phase, counters and click.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Clears the phase, counters and click.
    void reset() noexcept;
    /// Transport start: phase, beat counter and click restart from 0.
    void restart() noexcept;
    /// Synced and the host stopped: the click in progress ends.
    void silenceClick() noexcept;

    /// Real time: adds the clicks of one sub-block to channels 0 and (with two outputs) 1.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    // Position within the current beat, 0 .. 1. Double: a float sum of per-sample increments
    // rounds the same way every sample and drifts (at 192 kHz and 60 BPM a beat came 325
    // samples late), so the clicks would leave the host's tempo.
    double metroPhase = 0.0;
    int metroBeatIndex = 0;       // number of the next beat in the bar
    int metroClickBeat = 0;       // beat of the sounding click (0 = first of the bar)
    float metroClickAge = 0.0f;   // samples since the click started
    float metroClickPhase = 0.0f; // click oscillator phase, radians
    bool metroClickActive = false;
};
