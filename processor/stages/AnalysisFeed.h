#pragma once

#include "processor/chain/ChainContext.h"

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>

/// Stage 26, the spectrum display's feed: blocks of 512 consecutive samples of output channel 0.
///
/// Hand-over: the audio thread fills `analysisBlock`, then stores 1 into `analysisReady`
/// (release). The reader sees 1 (acquire), copies the block and stores 0; until then the audio
/// thread touches no sample, so samples between handed blocks are dropped.
class AnalysisFeed
{
public:
    static constexpr int blockSize = 512;

    /// Setup: write position 0, ready flag 0.
    void prepare(const juce::dsp::ProcessSpec& spec);
    /// Write position 0, ready flag 0 (only while not processing).
    void reset() noexcept;

    /// Real time: collects channel 0 of one sub-block while the flag is 0. The buffer is not changed.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

    /// The hand-over's two sides (see the class comment).
    std::atomic<int>& getReadyFlag() noexcept { return analysisReady; }
    const std::array<float, blockSize>& getBlock() const noexcept { return analysisBlock; }

private:
    std::array<float, blockSize> analysisBlock{};
    std::atomic<int> analysisReady{0};
    int analysisWritePos = 0;
};
