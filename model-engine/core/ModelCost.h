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
    /// Work charged per sample for each layer of a block-processed model (a WaveNet layer, a
    /// ConvNet block) beyond its products: what its calls on each block cost. Measured: a layer
    /// of 2 to 6 channels takes 60 to 110 ns per sample, as long as 1,500 to 3,000 multiply-adds
    /// of the standard WaveNet's 16-channel layers (0.037 ns each); half of that is charged.
    static constexpr double kWorkPerLayerCall = 1024.0;

    // The figure counts work in multiply-adds of the products (convolutions, 1x1s, heads: the
    // kernels, 28 to 85 G of them per second on one core of the reference machine, gated layers
    // and narrow ones at the low end; ModelShapesBench). The paths that run slower count each
    // of their operations as this many, so that the work limit holds for every path alike.
    /// An LSTM step: a chain of dependent steps, one per sample (8 to 19 G per second).
    static constexpr double kLstmOperationScale = 4.0;
    /// A direct Linear's dot products (8 G per second).
    static constexpr double kDirectLinearOperationScale = 4.0;
    /// The partitioned FFT path's counted operations (7 G per second).
    static constexpr double kFftOperationScale = 4.0;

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
    /// Multiply-adds per sample while playing, with one more for each other operation on a value
    /// (an activation, a sum) and kWorkPerLayerCall for each layer; those of the slower paths
    /// scaled (kLstmOperationScale...).
    double workPerSample = 0.0;
    /// Samples of silence a reset runs through the model (DSP::getWarmUpSampleCount).
    double warmUpSamples = 0.0;
    /// Multiply-adds of that warm-up: its samples, rounded up to whole prepared blocks, times the
    /// work per sample.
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
    /// Adds work per sample.
    void addWork(double operations) { workPerSample += operations; }

    /// A model this one holds and runs with every sample (a condition model): memory and work add;
    /// the holder sets the warm-up.
    void addRunningPart(const ModelCost& part);
    /// One of several models held together of which one runs at a time (a container's members):
    /// what each allocates while built adds; only the running one is prepared, so of what they
    /// allocate when prepared the largest member's counts. Work and warm-up are the largest
    /// member's.
    void addAlternative(const ModelCost& member);
    /// Sets the warm-up to samples of silence through the work per sample set so far.
    void setWarmUp(double samples);

private:
    // The bytes the largest alternative added so far allocates when prepared.
    double largestAlternativePrepared = 0.0;
};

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
