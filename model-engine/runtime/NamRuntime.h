#pragma once

#include "core/DSP.h"
#include "core/ModelLimits.h"
#include "runtime/LinearSmoothedValue.h"

#include <cstdint>
#include <memory>

/// Runs one loaded model on host audio, in place, with a fixed latency of 128 host samples.
///
/// Per block it converts the host signal to the model's rate (windowed-sinc interpolation,
/// 1024 phases x 32 taps) when the rates differ, feeds the model in calls of at most 1024
/// frames, converts the output back, replaces non-finite model output by 0, delays wet and
/// dry to exactly 128 host samples, mixes them with a smoothed blend and can scale the wet
/// signal to follow the dry signal's loudness (auto-match).
///
/// Lifecycle: construct on a loading thread (resets the model to its rate and 1024-frame
/// blocks and warms it up there), then call process() from one thread at a time. The object
/// is large (about 420 kB of fixed rings and kernels): hold it on the heap (shared_ptr).
class NamRuntime
{
public:
    static constexpr int kLatencySamples = 128;

    /// Takes the model over (it is destroyed with the runtime, or at once on a throw).
    /// Throws std::invalid_argument "NamRuntime needs a model" for an empty pointer,
    /// std::runtime_error "Only mono/stereo NAM models are supported" when the model's input
    /// or output channel count is not 1 or 2, then std::runtime_error
    /// "NAM supports sample rates from 32 to 192 kHz" when either rate is outside
    /// 32000..192000 (both bounds accepted) or not a number. Allocates; may take long
    /// (the model's warm-up).
    NamRuntime(std::unique_ptr<nam::DSP> model, double hostSampleRate, double modelSampleRate);
    ~NamRuntime();

    NamRuntime(const NamRuntime&) = delete;
    NamRuntime& operator=(const NamRuntime&) = delete;

    /// Processes numSamples frames of channels[0..numChannels-1] in place.
    /// numChannels: 1 or 2 (0 or less does nothing; channels beyond the second are left
    /// alone). blend: wet share, clamped to 0..1 and ramped over 20 ms. autoMatch: scale the
    /// wet path so its loudness follows the dry path (gain 0.25..4, ramped over 0.1 s).
    /// Real-time safe: allocates nothing, locks nothing, makes no system call (as long as the
    /// model's own process does not).
    void process(float** channels, int numChannels, int numSamples, float blend, bool autoMatch) noexcept;

    /// For tests and tools that measure the path around the model: while on, the model's output
    /// is replaced by its own input (what it was fed, at its rate; output channel c takes input
    /// channel min(c, inputs - 1)). The model itself keeps running, and both rate conversions,
    /// the 128-sample alignment, the blend and auto-match work as always, so the runtime's output
    /// is that of a model that passes its input on. Takes effect from the next model frame
    /// written; frames already on the way keep what they were. Off after construction. Not
    /// atomic: call it from the thread that calls process(). Real-time safe.
    void skipModelSound(bool skipped) noexcept { modelSoundSkipped = skipped; }

    /// Current loudness-match gain, linear (1 while auto-match is off and settled).
    float getMatchGain() const noexcept { return matchGain.getCurrentValue(); }

private:
    static constexpr int kPhases = 1024;
    static constexpr int kTaps = 32;
    static constexpr int kRingSize = 8192;
    static constexpr int64_t kRingMask = kRingSize - 1;
    // The first kTaps - 1 ring samples are mirrored past the end so that every 32-tap
    // window is one contiguous run, even where it wraps.
    static constexpr int kRingStride = kRingSize + kTaps;
    static constexpr int kShortRingSize = 512;
    static constexpr int64_t kShortRingMask = kShortRingSize - 1;
    static constexpr int kMaxModelBlock = nam::limits::kPreparedBlockSize;
    // The model's work limit counts its calls at one per chunk.
    static constexpr int kChunk = nam::limits::kRuntimeChunkFrames;

    using Kernel = float[kPhases][kTaps];

    static void buildKernel(Kernel& kernel, double cutoff);
    /// Interpolated value of ring (samples up to index newest, the older ones still held) at
    /// the fractional sample position x; taps outside what exists count as 0.
    float interpolate(const Kernel& kernel, const float* ring, double x, int64_t newest) const noexcept;
    [[gnu::noinline, gnu::cold]] float interpolateAtEdge(const float* taps, const float* ring, int64_t first,
                                                         int64_t newest) const noexcept;
    static void writeRing(float* ring, int64_t index, float value) noexcept;

    template <bool Resampling>
    void processChunk(float** channels, int numChannels, int offset, int n, bool autoMatch) noexcept;

    std::unique_ptr<nam::DSP> model;
    // The kernel variant of the CPU (or the one in use when the runtime was built).
    float (*dot32)(const float*, const float*) noexcept = nullptr;
    double ratio = 1.0;
    bool resampling = false;
    bool modelSoundSkipped = false;
    int modelInputChannels = 1;
    int modelOutputChannels = 1;
    alignas(64) Kernel inputKernel{};
    alignas(64) Kernel outputKernel{};
    alignas(64) float inputRings[2][kRingStride]{};
    alignas(64) float modelOutputRings[2][kRingStride]{};
    alignas(64) float modelInputBlock[2][kMaxModelBlock]{};
    alignas(64) float modelOutputBlock[2][kMaxModelBlock]{};
    alignas(64) float dryRings[2][kShortRingSize]{};
    alignas(64) float wetRings[2][kShortRingSize]{};
    int64_t hostSamplesWritten = 0;
    int64_t modelSamplesProduced = 0;
    float dryPower = 0.0f;
    float wetPower = 0.0f;
    float powerCoefficient = 0.0f;
    double wetReadDelay = kLatencySamples;
    nam::LinearSmoothedValue matchGain{1.0f};
    nam::LinearSmoothedValue blend{1.0f};
};
