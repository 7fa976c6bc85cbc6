#pragma once

#include "processor/stages/ParameterSnapshot.h"

/// What every stage needs to know about the current sub-block. Built by the block driver once
/// per sub-block; the values hold for the whole sub-block.
struct ChainContext
{
    /// The parameter snapshot of this sub-block (every stage reads its parameters here).
    const ParameterSnapshot& params;
    float sampleRate = 48000.0f;
    /// Samples in this sub-block: 1 .. 128.
    int numSamples = 0;
    /// nIn = the processor's input channel count, nOut = its output channel count, each limited
    /// to the prepared channels (1 or 2).
    int numInputs = 0;
    int numOutputs = 0;
    /// Tempo in beats per minute (host tempo, else `metroBpm`, else 120) and transport state.
    double tempoBpm = 120.0;
    bool hostPlaying = true;
    /// Set by the amplifier's model slot check: a neural model runs (or fades out), and it holds
    /// the tone stack and cabinet itself (full rig), so those stages are skipped.
    bool modelPathActive = false;
    bool fullRigSkip = false;
};
