#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace nam
{
/// What a model will hold and cost once it is built and prepared for the runtime's blocks
/// (limits::kPreparedBlockSize frames), worked out from its configuration before anything is
/// allocated, so that a model the player's machine could not hold or run is refused first
/// (limits::checkModelCost).
///
/// Each class that allocates for a model adds its own share beside the code that allocates it
/// (the static addCost functions of the layers and models), so the figure follows what is built.
/// The figures are doubles: a damaged file may ask for sizes whose products overflow 64 bits.
class ModelCost
{
public:
    /// What playing costs, by kind: each kind runs at its own speed on the player's core, so the
    /// work figure weighs each by the time it takes (the kWorkPer... weights below).
    struct WorkCounts
    {
        // Per sample of the model's rate:
        /// Multiply-adds of the kernels' products, their rows rounded up to whole vectors of 8.
        double productMultiplyAdds = 0.0;
        /// Of those, the ones of products whose rows take more than kWideProductInputs inputs: a
        /// block of their weights outgrows the first-level cache.
        double wideMultiplyAdds = 0.0;
        /// Of those, the ones in rows beyond the products' blocks of 16 (a block of 8 and a masked
        /// vector for the last ones): their weights are loaded for fewer results each.
        double narrowMultiplyAdds = 0.0;
        /// Result vectors of 8 rows the products store, each with its bias, sums and tanh; and of
        /// those the masked ones (a product's last rows when they are not a multiple of 8).
        double productVectors = 0.0;
        double maskedVectors = 0.0;
        /// Bytes read and written by the passes over layer buffers outside the products: copies,
        /// sums, ring-buffer writes and rewinds, activations, depthwise layers.
        double bufferBytes = 0.0;
        /// Of those, the bytes of passes over kWideBufferValues values or more per sample: a layer
        /// of such buffers outgrows the second-level cache on every call.
        double wideBufferBytes = 0.0;
        /// Passes of depthwise layers, which run column by column: a cost per column whatever
        /// the channels.
        double columnPasses = 0.0;
        /// Bytes the convolutions read of their histories from further back than one call, and
        /// the bytes those histories hold: once these outgrow the cache, those reads come from
        /// memory.
        double historyReadBytes = 0.0;
        double historyBytes = 0.0;
        /// Multiply-adds of the LSTM layers' gate products, and the layers' steps (one per layer).
        double lstmMultiplyAdds = 0.0;
        double lstmSteps = 0.0;
        /// Multiply-adds of a direct Linear's dot products.
        double directMultiplyAdds = 0.0;
        /// The partitioned FFT path's counted operations (transforms, spectrum products).
        double fftOperations = 0.0;
        /// Bytes read from beyond the caches (a long impulse response's spectra).
        double streamedBytes = 0.0;
        // Per call of the model's process, whatever its length:
        /// Layers run (a WaveNet layer or layer array, a ConvNet block...), each with its calls.
        double layerCalls = 0.0;
        /// Bytes of weights the products and steps read on every call.
        double weightBytes = 0.0;

        void add(const WorkCounts& other);
    };

    // The work figure counts in multiply-adds of a product through the kernels (x86-64-v3, which
    // most players' machines run: 48 G of them per second on one core of the reference machine,
    // 0.021 ns each); every other kind counts as many of them as take the same time there. Each
    // weight is measured by bench/ModelShapesBench.cpp ("kinds" rows; they were first fitted to
    // 170 shapes of every architecture at 44.1 to 192 kHz), and raised for the slowest shapes of its
    // kind, so that the largest model of every family the limit accepts plays at 1.5 times real time
    // or better. WaveNets and ConvNets of 16 to 128 channels take 0.7 to 1.2 times what their
    // figure says (the load of the rest of the machine moves it by a fifth), the narrowest and
    // widest shapes and LSTMs less.
    static constexpr double kWorkPerProductMultiplyAdd = 1.0;
    /// Weights loaded again from the second-level cache for every few results (0.031 ns more).
    static constexpr double kWorkPerWideMultiplyAdd = 1.5;
    /// A block of 8 rows or a masked vector loads a weight for fewer results than one of 16.
    static constexpr double kWorkPerNarrowMultiplyAdd = 0.5;
    /// The store, bias, sums and tanh of a result vector (0.5 ns); a masked one (4 ns).
    static constexpr double kWorkPerProductVector = 25.0;
    static constexpr double kWorkPerMaskedVector = 200.0;
    /// Buffer passes move about 30 GB per second; wide buffers, out of the last-level cache, 15.
    static constexpr double kWorkPerBufferByte = 1.6;
    /// A depthwise pass's column (2.5 ns).
    static constexpr double kWorkPerColumnPass = 120.0;
    /// An LSTM's gate products run a multiply-add per 0.09 ns out of the second-level cache, and
    /// each layer's step adds 36 ns of dependent work (sigmoids, tanh, the state) to its chain.
    static constexpr double kWorkPerLstmMultiplyAdd = 4.4;
    static constexpr double kWorkPerLstmStep = 1750.0;
    /// A direct Linear's dot products: 10 G multiply-adds per second.
    static constexpr double kWorkPerDirectMultiplyAdd = 4.8;
    /// The partitioned FFT path: 4 G of its counted operations per second.
    static constexpr double kWorkPerFftOperation = 12.0;
    /// A byte read again from beyond the second-level cache: from the shared last-level cache
    /// (32 GB per second: a convolution's history, weights from one call to the next, wide
    /// buffers), or from memory or in the way of a chain of dependent steps (14 GB per second: an
    /// LSTM's gates, a direct Linear's taps, a long impulse response's spectra).
    static constexpr double kWorkPerOuterCacheByte = 1.5;
    static constexpr double kWorkPerStreamedByte = 3.5;
    /// A layer's calls, loops and kernel set-up on each call of the model, and its weights and
    /// buffers brought back from the last-level cache (1.5 us).
    static constexpr double kWorkPerLayerCall = 70000.0;
    /// Data read again and again stays in the second-level cache up to this size (512 KiB, as
    /// most players' machines have; the reference machine has 1 MiB, so there the figure is on
    /// the safe side).
    static constexpr double kCachedBytes = 512.0 * 1024.0;
    /// Buffers of this many values per sample (at 128 frames a call, 128 KiB each) and more
    /// leave the second-level cache between one pass of a layer and the next.
    static constexpr double kWideBufferValues = 256.0;
    /// A product's weights for a block of 16 rows stay in a 32 KiB first-level cache up to this
    /// many inputs per row (the reference machine's 48 KiB hold 768).
    static constexpr double kWideProductInputs = 512.0;
    /// The first touch of a byte the model holds, in the warm-up's figure: the page faults and the
    /// zeroing, 6.6 ns per byte on the reference machine (a virtual machine).
    static constexpr double kWarmUpWorkPerTouchedByte = 320.0;

    /// When a model allocates a block: while it is built (weights, its parts' objects, tables
    /// computed from the weights), or when it is prepared for its blocks by a reset (histories,
    /// ring buffers, work buffers), which only a model that was built whole gets.
    enum class Phase
    {
        building,
        preparing,
    };
    static constexpr Phase building = Phase::building;
    static constexpr Phase preparing = Phase::preparing;

    /// Bytes held once prepared, everything included.
    double memoryBytes = 0.0;
    /// Bytes held beside those while a slimmable model switches level (it builds the next level
    /// while the running one plays). Not in memoryBytes: the processor never switches a level. A
    /// caller that switches the level of a model loaded on its own holds memoryBytes plus these;
    /// a model inside another (a container's member, a condition model) keeps its level.
    double levelSwitchBytes = 0.0;
    /// Of those, the bytes allocated while building.
    double builtBytes = 0.0;
    /// What playing costs, by kind (per sample and per call, see WorkCounts).
    WorkCounts counts;
    /// The work figure of one sample, and of one call whatever its length: the counts weighed.
    double workPerSample = 0.0;
    double workPerCall = 0.0;
    /// The work figure of one second of audio at the rate the model runs (workRate): its samples
    /// and the calls the runtime makes in that second (limits::kModelCallsPerSecond).
    double workPerSecond = 0.0;
    /// The rate the figure per second is counted at: the file's rate, 48 kHz when it has none
    /// (as the processor runs it), within the runtime's 32 to 192 kHz.
    double workRate = 48000.0;
    /// Samples of silence a reset runs through the model (DSP::getWarmUpSampleCount).
    double warmUpSamples = 0.0;
    /// The work of that warm-up: its samples in calls of whole prepared blocks, and (for the
    /// outermost model) the first touch of every byte the model holds.
    double warmUpWork = 0.0;

    /// What a model holding this one checks against it: its channel counts (0 until read) and
    /// the sample rate it expects (-1 when none).
    int inputChannels = 0;
    int outputChannels = 0;
    double sampleRate = -1.0;

    /// Set by estimateModelCost: the whole tree was read and passes every check its building
    /// makes. Otherwise building refuses it at the first part that fails, and only what is built
    /// before that part (builtBytes) is ever allocated.
    bool complete = false;

    /// A heap block of count floats (nothing when count is 0).
    void holdFloats(double count, Phase phase);
    /// A heap block of bytes (nothing when bytes is 0).
    void holdBytes(double bytes, Phase phase);
    /// count heap blocks of bytesEach bytes.
    void holdBlocks(double count, double bytesEach, Phase phase);

    /// A product through the kernels per sample: rows results from `inputs` inputs each
    /// (kernels::multiplySources), with its `weights` weights (0 when its matrix is counted
    /// elsewhere). Rows below 1 add nothing.
    void addProduct(double rows, double inputs, double weights);
    /// A pass over `values` values per sample outside the products, reading `reads` and writing
    /// `writes` floats for each; columnwise when it runs column by column (a depthwise layer's).
    void addPass(double values, double reads, double writes, bool columnwise = false);
    /// A convolution's history of `heldBytes` bytes, from which it reads `oldBytes` bytes per
    /// sample written more than one call before.
    void addHistory(double oldBytes, double heldBytes);
    /// values per sample through an activation function: in a pass of their own (one read, one
    /// write), or where they already are (a product's epilogue, an LSTM step), counted there.
    void addActivation(double values, bool ownPass = true);
    /// One LSTM layer's step per sample: its gate product of rows x inputs.
    void addLstmStep(double rows, double inputs);
    /// A direct Linear's dot products per sample.
    void addDirectMultiplyAdds(double count);
    /// The partitioned FFT path's operations per sample.
    void addFftOperations(double count);
    /// Bytes per sample read from data of `heldBytes` bytes: from beyond the caches once it
    /// outgrows them.
    void addStreamedBytes(double bytes, double heldBytes);
    /// Layers each call runs.
    void addLayerCalls(double count);

    /// A model this one holds and runs with every sample (a condition model): memory and work add;
    /// the holder sets the warm-up.
    void addRunningPart(const ModelCost& part);
    /// One of several models held together of which one runs at a time (a container's members):
    /// what each allocates while built adds; only the running one is prepared, so of what they
    /// allocate when prepared the largest member's counts. Work and warm-up are the largest
    /// member's.
    void addAlternative(const ModelCost& member);
    /// Sets the warm-up to samples of silence through the work set so far, in calls of whole
    /// prepared blocks.
    void setWarmUp(double samples);
    /// The work figures from the counts so far (workPerSample, workPerCall); also done by each
    /// adder.
    void weighWork();

private:
    // The bytes the largest alternative added so far allocates when prepared.
    double largestAlternativePrepared = 0.0;
    bool runningAlternative = false;
};

/// The rate a model whose file gives fileRate (-1 for none) is run at, as its work figure per
/// second counts it: 48 kHz for none, and at most 192 kHz and at least 32 kHz (the runtime refuses
/// any other rate before the model plays or warms up).
double workRateFor(double fileRate);

/// The cost of a model of `architecture` with `config`, its weight list of weightCount values
/// and the file's rate (-1 when it has none), counting every model nested in it. The estimate
/// makes the checks building makes, in the same order, up to the first that fails: complete tells
/// whether there was none. Architectures registered from outside the engine add nothing. Never
/// throws.
ModelCost estimateModelCost(const std::string& architecture, const nlohmann::json& config, double sampleRate,
                            std::size_t weightCount);

/// How a nested model sits in the model that holds it.
enum class NestedModelRole
{
    runsAlongside, ///< held and run every sample (a condition model)
    alternative,   ///< held beside others, one running at a time (a container's member)
};

/// For architectures holding whole models: adds the cost of `model` (an object shaped as a model
/// file) to cost in its role, and returns that model's own cost. Throws what reading it throws
/// (and where building it would be refused), after adding what could be read.
ModelCost addNestedModelCost(const nlohmann::json& model, ModelCost& cost, NestedModelRole role);

} // namespace nam
