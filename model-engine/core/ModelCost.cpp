#include "core/ModelCost.h"

#include "core/BuiltinArchitectures.h"
#include "core/ConfigParserRegistry.h"
#include "core/JsonValues.h"
#include "core/ModelDocumentBuilder.h"
#include "core/ModelLimits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nam
{
namespace
{
// What the heap keeps beside each block it hands out (its header, and the padding Eigen adds to
// align a matrix), as measured on glibc: a model of many small layers holds thousands of blocks.
constexpr double kBytesPerHeapBlock = 48.0;

thread_local int estimateDepth = 0;

// The loader refuses models nested deeper than its limit before building them; so does the
// estimate, which then has nothing more to count.
class EstimateDepth
{
public:
    EstimateDepth()
    {
        if (estimateDepth >= limits::kMaxModelNestingDepth)
            throw std::runtime_error("nested too deep");
        ++estimateDepth;
    }
    ~EstimateDepth() { --estimateDepth; }
    EstimateDepth(const EstimateDepth&) = delete;
    EstimateDepth& operator=(const EstimateDepth&) = delete;
};

void addModelCost(const std::string& architecture, const nlohmann::json& config, double sampleRate,
                  std::size_t weightCount, ModelCost& cost)
{
    EstimateDepth depth;
    cost.sampleRate = sampleRate;
    if (getConfigParserRegistry().count(architecture) == 0)
        throw std::runtime_error("no parser"); // building names the architecture
    if (const auto estimator = findBuiltinCostEstimator(architecture))
        estimator(config, sampleRate, weightCount, cost);
}

// The length of a model object's weight list, as the loader reads it.
std::size_t weightCountOf(const nlohmann::json& weights)
{
    if (weights.is_binary())
        return ModelDocumentBuilder::packedWeightCount(weights);
    if (!weights.is_array())
        throw std::runtime_error("weights not a list"); // the loader names the type
    return weights.size();
}

void merge(ModelCost& into, const ModelCost& nested, NestedModelRole role)
{
    if (role == NestedModelRole::runsAlongside)
        into.addRunningPart(nested);
    else
        into.addAlternative(nested);
}
} // namespace

void ModelCost::WorkCounts::add(const WorkCounts& o)
{
    productMultiplyAdds += o.productMultiplyAdds;
    wideMultiplyAdds += o.wideMultiplyAdds;
    narrowMultiplyAdds += o.narrowMultiplyAdds;
    productVectors += o.productVectors;
    maskedVectors += o.maskedVectors;
    columnPasses += o.columnPasses;
    historyReadBytes += o.historyReadBytes;
    historyBytes += o.historyBytes;
    bufferBytes += o.bufferBytes;
    wideBufferBytes += o.wideBufferBytes;
    lstmMultiplyAdds += o.lstmMultiplyAdds;
    lstmSteps += o.lstmSteps;
    directMultiplyAdds += o.directMultiplyAdds;
    fftOperations += o.fftOperations;
    streamedBytes += o.streamedBytes;
    layerCalls += o.layerCalls;
    weightBytes += o.weightBytes;
}

void ModelCost::holdFloats(double count, Phase phase)
{
    holdBlocks(1.0, 4.0 * count, phase);
}

void ModelCost::holdBytes(double bytes, Phase phase)
{
    holdBlocks(1.0, bytes, phase);
}

void ModelCost::holdBlocks(double count, double bytesEach, Phase phase)
{
    if (!(count > 0.0 && bytesEach > 0.0))
        return;
    const double bytes = count * (bytesEach + kBytesPerHeapBlock);
    memoryBytes += bytes;
    if (phase == building)
        builtBytes += bytes;
}

void ModelCost::addProduct(double rows, double inputs, double weights)
{
    if (!(rows >= 1.0))
        return;
    // The kernels run whole vectors of 8 rows (blocks of 16 and 8, then a masked vector).
    const double vectors = std::ceil(rows / 8.0);
    const double multiplyAdds = 8.0 * vectors * inputs;
    counts.productMultiplyAdds += multiplyAdds;
    if (inputs > kWideProductInputs)
        counts.wideMultiplyAdds += multiplyAdds;
    counts.narrowMultiplyAdds += (8.0 * vectors - 16.0 * std::floor(rows / 16.0)) * inputs;
    counts.productVectors += vectors;
    if (std::fmod(rows, 8.0) != 0.0)
        counts.maskedVectors += 1.0;
    counts.weightBytes += 4.0 * weights;
    weighWork();
}

void ModelCost::addPass(double values, double reads, double writes, bool columnwise)
{
    counts.bufferBytes += 4.0 * values * (reads + writes);
    if (values >= kWideBufferValues)
        counts.wideBufferBytes += 4.0 * values * (reads + writes);
    if (columnwise && values > 0.0)
        counts.columnPasses += 1.0;
    weighWork();
}

void ModelCost::addHistory(double oldBytes, double heldBytes)
{
    counts.historyReadBytes += oldBytes;
    counts.historyBytes += heldBytes;
    weighWork();
}

void ModelCost::addActivation(double values, bool ownPass)
{
    if (ownPass)
        addPass(values, 1.0, 1.0);
}

void ModelCost::addLstmStep(double rows, double inputs)
{
    counts.lstmMultiplyAdds += rows * inputs;
    counts.lstmSteps += 1.0;
    weighWork();
}

void ModelCost::addDirectMultiplyAdds(double count)
{
    counts.directMultiplyAdds += count;
    weighWork();
}

void ModelCost::addFftOperations(double count)
{
    counts.fftOperations += count;
    weighWork();
}

void ModelCost::addStreamedBytes(double bytes, double heldBytes)
{
    if (heldBytes > kCachedBytes)
        counts.streamedBytes += bytes;
    weighWork();
}

void ModelCost::addLayerCalls(double count)
{
    counts.layerCalls += count;
    weighWork();
}

void ModelCost::weighWork()
{
    const auto& c = counts;
    workPerSample = kWorkPerProductMultiplyAdd * c.productMultiplyAdds + kWorkPerWideMultiplyAdd * c.wideMultiplyAdds +
                    kWorkPerNarrowMultiplyAdd * c.narrowMultiplyAdds + kWorkPerProductVector * c.productVectors +
                    kWorkPerMaskedVector * c.maskedVectors + kWorkPerColumnPass * c.columnPasses +
                    kWorkPerBufferByte * c.bufferBytes + kWorkPerOuterCacheByte * c.wideBufferBytes +
                    kWorkPerLstmMultiplyAdd * c.lstmMultiplyAdds + kWorkPerLstmStep * c.lstmSteps +
                    kWorkPerDirectMultiplyAdd * c.directMultiplyAdds + kWorkPerFftOperation * c.fftOperations +
                    kWorkPerStreamedByte * c.streamedBytes;
    if (c.historyBytes > kCachedBytes)
        workPerSample += kWorkPerOuterCacheByte * c.historyReadBytes;
    // Weights that fit the caches stay there between calls; beyond them every call reads them all.
    const double streamed = c.weightBytes > kCachedBytes ? c.weightBytes : 0.0;
    workPerCall = kWorkPerLayerCall * c.layerCalls + kWorkPerOuterCacheByte * streamed;
}

void ModelCost::addRunningPart(const ModelCost& part)
{
    memoryBytes += part.memoryBytes;
    builtBytes += part.builtBytes;
    counts.add(part.counts);
    weighWork();
}

void ModelCost::addAlternative(const ModelCost& member)
{
    // A container prepares the member it runs and no other (nothing in the processor switches
    // its level), so the members' prepared buffers are never held together.
    const double prepared = std::max(0.0, member.memoryBytes - member.builtBytes);
    memoryBytes += member.builtBytes + std::max(0.0, prepared - largestAlternativePrepared);
    largestAlternativePrepared = std::max(largestAlternativePrepared, prepared);
    builtBytes += member.builtBytes;
    // The member that costs most per second at its rate plays for all: which one it is does not
    // depend on the rate as long as their per-call shares are small, and they share one rate.
    const double rate = workRateFor(member.sampleRate);
    if (!runningAlternative || member.workPerSample * rate + member.workPerCall * limits::kModelCallsPerSecond >
                                   workPerSample * rate + workPerCall * limits::kModelCallsPerSecond)
        counts = member.counts;
    runningAlternative = true;
    weighWork();
    warmUpSamples = std::max(warmUpSamples, member.warmUpSamples);
    warmUpWork = std::max(warmUpWork, member.warmUpWork);
}

void ModelCost::setWarmUp(double samples)
{
    // DSP::warmUp runs whole blocks of the prepared size.
    constexpr double block = limits::kPreparedBlockSize;
    warmUpSamples = std::max(0.0, samples);
    warmUpWork = std::ceil(warmUpSamples / block) * (block * workPerSample + workPerCall);
}

double workRateFor(double fileRate)
{
    if (!(fileRate > 0.0))
        return 48000.0;
    // Outside these the runtime refuses the model before it plays or warms up.
    return std::clamp(fileRate, 32000.0, 192000.0);
}

ModelCost estimateModelCost(const std::string& architecture, const nlohmann::json& config, double sampleRate,
                            std::size_t weightCount)
{
    ModelCost cost;
    try
    {
        addModelCost(architecture, config, sampleRate, weightCount, cost);
        cost.workRate = workRateFor(sampleRate);
        cost.workPerSecond = cost.workPerSample * cost.workRate + cost.workPerCall * limits::kModelCallsPerSecond;
        cost.warmUpWork += ModelCost::kWarmUpWorkPerTouchedByte * cost.memoryBytes;
        cost.complete = true;
    }
    catch (const std::exception&)
    {
        // Building refuses the same part, with its own message (see the header).
    }
    return cost;
}

ModelCost addNestedModelCost(const nlohmann::json& model, ModelCost& cost, NestedModelRole role)
{
    // What the loader reads of a nested model object, in its order (its version's support
    // aside: an unsupported one is refused before anything of the model is built).
    constexpr const char* owner = "Corrupted model file";
    json_values::require(model, "version", owner).get<std::string>();
    const auto& config = json_values::require(model, "config", owner);
    const std::size_t weightCount = weightCountOf(json_values::require(model, "weights", owner));
    const auto architecture = json_values::require(model, "architecture", owner).get<std::string>();
    const double sampleRate = model.contains("sample_rate") ? model["sample_rate"].get<double>() : -1.0;

    ModelCost nested;
    try
    {
        addModelCost(architecture, config, sampleRate, weightCount, nested);
    }
    catch (...)
    {
        merge(cost, nested, role);
        throw;
    }
    merge(cost, nested, role);
    return nested;
}

} // namespace nam
