#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 3, the feed-forward compressor on the input channels (with `compEnable`).
///
/// One peak envelope over all input channels (attack while the peak rises above it, release
/// otherwise) drives one gain for every channel; `compMix` blends the compressed share (with its
/// make-up gain) with the untouched input, so a mix of 0 leaves the signal as it was.
class Compressor
{
public:
    /// Setup: the envelope starts at 0.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// The envelope returns to 0.
    void reset() noexcept;

    /// Real time: processes channels 0 .. numInputs - 1 of one sub-block in place. Does nothing
    /// while `compEnable` is off (the envelope keeps its value).
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Gain (linear) that the static curve gives for an envelope level (linear), threshold in dB
    /// and ratio: 1 at or below the threshold, else -(1 - 1/ratio) x (level - threshold) dB.
    static float staticGain(float envelope, float thresholdDb, float ratio) noexcept;

private:
    // The curve above the threshold (1 for an envelope of 1e-10 or less).
    static float reducedGain(float envelope, float thresholdDb, float ratio) noexcept;

    float compEnvelope = 0.0f;
};
