#pragma once

#include "processor/chain/ChainContext.h"

#include <juce_dsp/juce_dsp.h>

/// Stage 10, the tempo-synced kill switch (with `killEnable` while the host plays), on the output
/// channels: a square gate at 1, 2, 4 or 8 cycles per beat (`killRate` 1/4 .. 1/32) that passes
/// the first half of each cycle and drops to 1 - `killDepth` for the second half.
class KillSwitch
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    /// Transport start (and release): the gating restarts from phase 0.
    void restartPhase() noexcept;

    /// Real time: gates one sub-block in place.
    void process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept;

private:
    float killPhase = 0.0f;
};
