#pragma once

#include "processor/chain/ChainContext.h"
#include "processor/stages/StageMath.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 13, the two-slot cabinet on the output channels; skipped while a full-rig model runs.
/// Each slot convolves its own copy of the block with its impulse response; the two results are
/// level-matched, polarity-flipped, aligned against each other (`cabAlignDelayMs` < 0 delays A,
/// > 0 delays B) and blended; the blend then goes through the low and high cut, `irLevelDb`, the
/// phase invert and a constant-power pan (channels 0 and 1 only). Its cut filters are group 4 of
/// the coefficient pass.
///
/// The convolutions' impulse responses arrive through CabinetSlots: handOver() on the audio
/// thread, or loadBeforePrepare() on the preparing thread followed by prepare(), which builds the
/// engine at once (so playback starts with the slots' responses, not after a background load).
class CabinetStage
{
public:
    /// Capacity of each alignment line; the delay is clamped to 0 .. maxAlignDelay.
    static constexpr int alignLineCapacity = 8192;
    static constexpr float maxAlignDelay = 8190.0f;

    /// Setup (allocates): prepares both convolutions (running any response handed over before),
    /// sizes the scratch buffers to the process spec's channels x maximum block, clears the alignment
    /// lines and makes the cut filters pass through.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /// Real time: recomputes the cut filters when `irLowCutHz`, `irHighCutHz` or the rate changed.
    /// The stored high-cut key is the parameter value, before its limit to 0.49 sr.
    void updateCutFilters(const ChainContext& context, bool rateChanged) noexcept;

    /// Real time: one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// Moves `response` (1 or 2 channels) into slot 0 (A) or 1 (B)'s convolution, which builds
    /// its engine on its own loader thread and crossfades to it during later processing. Audio
    /// thread only while processing runs (the convolution's command queue has a single producer,
    /// the thread that processes); neither copies, allocates, frees nor locks (the buffer's
    /// storage travels inside the command and is freed on the loader thread).
    void handOver(int slot, juce::AudioBuffer<float>&& response, double sampleRate, bool normalise) noexcept;

    /// Preparing thread, processing stopped: hands the response over so that the next prepare()
    /// builds the slot's engine with it at once.
    void loadBeforePrepare(int slot, juce::AudioBuffer<float>&& response, double sampleRate, bool normalise);

    /// Length of the slot's running response (after trimming and resampling); for tests and tools.
    int getCurrentIrSize(int slot) const;

private:
    juce::dsp::Convolution& convolution(int slot) noexcept
    {
        return slot == 1 ? cabinetConvolutionB : cabinetConvolutionA;
    }

    juce::dsp::Convolution cabinetConvolutionA, cabinetConvolutionB;
    juce::AudioBuffer<float> cabScratchA, cabScratchB;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> cabAlignDelayLineA{alignLineCapacity},
        cabAlignDelayLineB{alignLineCapacity};
    StageMath::StereoFilter irLowCutFilters, irHighCutFilters;
    std::array<float, 2> irFilterKeys{-1.0f, -1.0f};
};
