#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nam
{
class ModelCost;
}

namespace nam::limits
{
// A model file comes from strangers: every size read from it is checked against these bounds
// before anything is allocated. They sit far above any real model.

/// Past input samples a model may depend on (about 21 s at 48 kHz).
inline constexpr int kMaxReceptiveField = 1 << 20;
/// Channels of one model or layer.
inline constexpr int kMaxChannels = 1024;
/// Values in one model's weight list (64 MB of floats).
inline constexpr std::int64_t kMaxWeights = std::int64_t{1} << 24;
/// Samples of convolution history one WaveNet's layers may keep over all their channels (256 MB
/// of floats); the whole model is bounded by kMaxModelMemoryBytes.
inline constexpr std::int64_t kMaxHistorySamples = std::int64_t{1} << 26;
/// Models built inside one another (a container's submodels, a condition model...), the
/// outermost counted as 1.
inline constexpr int kMaxModelNestingDepth = 8;
/// Nesting of JSON arrays and objects in one model file; copying a JSON value recurses.
inline constexpr int kMaxJsonDepth = 256;
/// Bytes of one model file; the parsed document takes several times as much memory.
inline constexpr std::int64_t kMaxModelFileBytes = std::int64_t{64} << 20;
/// JSON values a model file may hold outside its weight lists (arrays of numbers under a key
/// "weights", a nested model's included), at most. Each costs tens of bytes however short its
/// text, so this bounds the parsed document; real models hold at most a few thousand.
inline constexpr std::int64_t kMaxValuesOutsideWeights = std::int64_t{1} << 16;
/// Weights of one model file at most, each counted once more for every copy of it that the
/// parsers of models containing models may keep (1 + 2n for a model nested n levels deep): 128 MB
/// of floats, as many as a file at the size limit can hold at the top level.
inline constexpr std::int64_t kMaxWeightCopies = std::int64_t{1} << 25;

/// Values outside the weights that a model text of `textBytes` bytes may hold: one for every 16
/// bytes, at least 4096 and at most kMaxValuesOutsideWeights. With the weight copies below, what
/// the parsed document costs stays within about 16 times the text's size (plus a fixed few MB).
std::int64_t maxValuesOutsideWeights(std::int64_t textBytes);
/// Weight copies (as counted for kMaxWeightCopies) that a model text of `textBytes` bytes may
/// hold: two for every byte, at least 65536 and at most kMaxWeightCopies. A weight takes at least
/// two bytes of text, so a file whose models are not nested never reaches it.
std::int64_t maxWeightCopies(std::int64_t textBytes);
/// Characters of a "version" text given to the version pattern.
inline constexpr std::size_t kMaxVersionLength = 32;
/// Characters of a file's text repeated in an exception message; longer texts are cut.
inline constexpr std::size_t kMaxEchoedTextLength = 128;

/// The largest block the runtime prepares a model for (NamRuntime resets every model with it);
/// a model's cost is worked out at this size.
inline constexpr int kPreparedBlockSize = 1024;
/// The runtime calls the model once for every this many host samples, whatever the two rates.
inline constexpr int kRuntimeChunkFrames = 128;
/// Calls of a model per second of audio, as the runtime makes them for a host at 48 kHz.
inline constexpr double kModelCallsPerSecond = 48000.0 / kRuntimeChunkFrames;

// The bounds on what a model's whole tree may hold and cost once prepared (see ModelCost). Memory
// and warm-up samples were set from the largest model of real shape measured for each (beside it;
// all at 48 kHz, weights as trainers write them): at least 20 times that, and far below what
// stalls a player's machine (a load of seconds, gigabytes held). The work and the warm-up's work
// were set from what bench/ModelShapesBench.cpp measures on one core of the reference machine (an
// AMD EPYC virtual machine at 2.1 GHz, x86-64-v3 kernels, as most players' machines run them):
// the largest model of every family the limits accept plays at 1.5 times real time or better
// alone and 1.0 or better through the whole chain, at 44.1, 48, 96 and 192 kHz, and one at the
// warm-up work limit loads in under a second. Measured real shapes: WaveNets of two arrays of
// kernel 3 at 16/8 channels over dilations 1 .. 512 twice (standard), 12, 8 and 4 channels over
// shorter runs; the standard one conditioned by another standard one; a container of those four
// sizes, each a slimmable WaveNet; Linear impulse responses of 4096 to 48000 taps; LSTMs of one
// and two layers of 24 and 32 units; a ConvNet of 16 channels over 1 .. 512 with batch norm.

/// Bytes of memory: 512 MiB. Largest real-shaped: the conditioned WaveNet, 15.7 MB (the container
/// 8.1 MB, the standard WaveNet 7.8 MB, a 48000-tap impulse response 2.5 MB).
inline constexpr double kMaxModelMemoryBytes = 512.0 * 1024 * 1024;
/// Work per second of audio at the rate the model runs (ModelCost::workPerSecond): 26 billion,
/// about half a second of the reference core with the x86-64-v3 kernels. The largest model of each
/// family it accepts plays alone at 1.8 (dense WaveNets of 64 to 72 channels, ConvNets of 64 to
/// 104, WaveNets of 1,024 channels with a bottleneck of 1) to 6 times real time (families the
/// figure counts on the safe side: LSTMs, FFT Linears, wide kernels, depthwise layers), and
/// through the chain at 1.75 or better; with the x86-64-v4 kernels, which speed up the products
/// but not the buffers, at 1.8 and 1.7 or better (the bottleneck WaveNets; the others at 2.0 and
/// better). A 192 kHz model does four times the work of a 48 kHz one: a quarter as many layers.
/// It sits above the plausible shapes the earlier per-sample limit accepted (two arrays of 10
/// gated layers of 64 and 32 channels: 25.1 billion, 2.3x alone). Largest real-shaped: the
/// conditioned WaveNet, 3.4 billion (the standard WaveNet and the container 1.7 billion, LSTM 2 x
/// 24 1.7 billion).
inline constexpr double kMaxWorkPerSecond = 26e9;
/// Samples of warm-up: 2^19, about 11 s at 48 kHz. Largest real-shaped: an LSTM's half second,
/// 24,000 (the conditioned WaveNet 8,185, the standard WaveNet 4,093).
inline constexpr double kMaxWarmUpSamples = 524288.0;
/// Work of the warm-up, the first touch of the memory included (ModelCost::warmUpWork): 40
/// billion. A model at the limit warms up in 0.3 to 0.6 s of the loading thread, one holding 81 MB
/// of fresh memory at three quarters of it in 0.3 s. With the first touch counted, no model holding
/// more than about 120 MB passes it. Largest real-shaped: the conditioned WaveNet, 5.4
/// billion (the container 2.7 billion, LSTM 2 x 24 0.9 billion).
inline constexpr double kMaxWarmUpWork = 40e9;

/// Throws std::runtime_error naming the first figure of cost above its limit, and the limit
/// ("Model needs 2.1 GiB of memory once prepared; the limit is 512 MiB."). For an estimate that
/// is not complete only what building allocates is checked.
void checkModelCost(const ModelCost& cost);

/// a * b, throwing std::overflow_error when the product does not fit 64 bits.
std::int64_t checkedMul(std::int64_t a, std::int64_t b);
/// a + b, throwing std::overflow_error when the sum does not fit 64 bits.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b);

/// Throws std::runtime_error "<what> is <value>; it must be from <lo> to <hi>." when value
/// lies outside [lo, hi].
void checkRange(std::string_view what, std::int64_t value, std::int64_t lo, std::int64_t hi);

/// text as it may appear in a message: unchanged up to kMaxEchoedTextLength bytes, else its
/// first kMaxEchoedTextLength bytes (fewer when a UTF-8 character would be cut) followed by "...".
std::string echo(std::string_view text);

} // namespace nam::limits
