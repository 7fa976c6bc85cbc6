#include "core/ModelLoader.h"

#include "core/ConfigParserRegistry.h"
#include "core/JsonValues.h"
#include "core/ModelCost.h"
#include "core/ModelDocumentBuilder.h"
#include "core/ModelLimits.h"
#include "core/VersionSupport.h"

#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace nam
{
namespace
{
constexpr const char* kModelOwner = "Corrupted model file";

thread_local int modelNestingDepth = 0;

// Counts the model constructions running on this thread, so that a file whose models contain
// each other ever deeper is refused instead of exhausting the stack.
class NestingGuard
{
public:
    NestingGuard()
    {
        if (modelNestingDepth >= limits::kMaxModelNestingDepth)
            throw std::runtime_error("Model nesting is deeper than " + std::to_string(limits::kMaxModelNestingDepth) +
                                     " levels.");
        ++modelNestingDepth;
    }
    ~NestingGuard() { --modelNestingDepth; }
    bool outermost() const noexcept { return modelNestingDepth == 1; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// Sets the thread's warm-up default for one construction and restores it, also on a throw.
class WarmUpDefaultOverride
{
public:
    explicit WarmUpDefaultOverride(std::optional<bool> value)
        : previous(getDefaultWarmUpOnReset()), active(value.has_value())
    {
        if (active)
            setDefaultWarmUpOnReset(*value);
    }
    ~WarmUpDefaultOverride()
    {
        if (active)
            setDefaultWarmUpOnReset(previous);
    }
    WarmUpDefaultOverride(const WarmUpDefaultOverride&) = delete;
    WarmUpDefaultOverride& operator=(const WarmUpDefaultOverride&) = delete;

    void applyPreviousTo(DSP& model) const
    {
        if (active)
            model.setWarmUpOnReset(previous);
    }

private:
    bool previous;
    bool active;
};

// Narrowing a double beyond float's range is undefined; saturate as the hardware would.
float narrowToFloat(double value)
{
    if (value > (double) std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -(double) std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return (float) value;
}

std::optional<double> metadataValue(const nlohmann::json& metadata, const char* key)
{
    const auto it = metadata.find(key);
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    return it->get<double>();
}

// data's own config, metadata and weights are not read: the callers pass them, from data or from
// the object data was read from.
std::unique_ptr<DSP> buildModel(const ModelData& data, const nlohmann::json& configValue,
                                const nlohmann::json& metadata, std::vector<float> weights)
{
    NestingGuard nesting;
    checkModelVersion(data.version);

    std::optional<double> loudness, inputLevel, outputLevel;
    if (metadata.is_object())
    {
        loudness = metadataValue(metadata, "loudness");
        inputLevel = metadataValue(metadata, "input_level_dbu");
        outputLevel = metadataValue(metadata, "output_level_dbu");
    }

    // The whole tree's cost is known before any of it is built; nested models were counted in it.
    if (nesting.outermost())
        limits::checkModelCost(estimateModelCost(data.architecture, configValue, data.sampleRate, weights.size()));
    auto config = createModelConfig(data.architecture, configValue, data.sampleRate);
    auto model = config->create(std::move(weights), data.sampleRate);
    if (!model)
        return model; // the caller reports an empty model
    if (loudness)
        model->setLoudness(*loudness);
    if (inputLevel)
        model->setInputLevel(narrowToFloat(*inputLevel));
    if (outputLevel)
        model->setOutputLevel(narrowToFloat(*outputLevel));
    return model;
}

std::unique_ptr<DSP> createWithOverride(const ModelData& data, const nlohmann::json& config,
                                        const nlohmann::json& metadata, std::vector<float> weights,
                                        std::optional<bool> warmUpOnReset)
{
    WarmUpDefaultOverride override(warmUpOnReset);
    auto model = buildModel(data, config, metadata, std::move(weights));
    if (model)
        override.applyPreviousTo(*model);
    return model;
}

[[noreturn]] void throwFileTooLarge()
{
    throw std::runtime_error("Model file is larger than " + std::to_string(limits::kMaxModelFileBytes) + " bytes.");
}

std::string readWholeFile(const std::filesystem::path& path)
{
    std::string text;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec)
    {
        if (size > (std::uintmax_t) limits::kMaxModelFileBytes)
            throwFileTooLarge();
        text.reserve((size_t) size);
    }

    // Read with a cap as well: the file may grow meanwhile, or be a device without a size.
    std::ifstream in(path, std::ios::binary);
    char chunk[1 << 14];
    while (in)
    {
        in.read(chunk, sizeof(chunk));
        text.append(chunk, (size_t) in.gcount());
        if ((std::int64_t) text.size() > limits::kMaxModelFileBytes)
            throwFileTooLarge();
    }
    return text; // an unreadable file gives an empty text, which the parser refuses
}

// Copying a JSON value recurses once per nesting level, so a document of a million nested
// arrays would overflow the stack; count the depth on the raw text first.
void checkJsonDepth(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char ch : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"')
            inString = true;
        else if (ch == '[' || ch == '{')
        {
            if (++depth > limits::kMaxJsonDepth)
                throw std::runtime_error("Model file nests JSON deeper than " + std::to_string(limits::kMaxJsonDepth) +
                                         " levels.");
        }
        else if (ch == ']' || ch == '}')
            --depth;
    }
}

[[noreturn]] void throwTooManyWeights(std::size_t count)
{
    throw std::runtime_error("Model file has " + std::to_string(count) + " weights; at most " +
                             std::to_string(limits::kMaxWeights) + " are accepted.");
}

std::vector<float> readWeights(const nlohmann::json& weights)
{
    if (weights.is_binary()) // packed by ModelDocumentBuilder while the file was parsed
    {
        const auto count = ModelDocumentBuilder::packedWeightCount(weights);
        if ((std::int64_t) count > limits::kMaxWeights)
            throwTooManyWeights(count);
        return ModelDocumentBuilder::unpackWeights(weights);
    }
    if (!weights.is_array())
        return weights.get<std::vector<float>>(); // raises the library's type error
    if ((std::int64_t) weights.size() > limits::kMaxWeights)
        throwTooManyWeights(weights.size());
    std::vector<float> result;
    result.reserve(weights.size());
    for (const auto& w : weights)
        result.push_back(json_values::toFloat(w, "Weight"));
    return result;
}

// Checks a model object and reads into data all but its "config" and "metadata", which each
// caller takes in its own way. The order of these reads is the order in which errors are reported.
void readRecord(const nlohmann::json& model, ModelData& data)
{
    checkModelVersion(json_values::require(model, "version", kModelOwner).get<std::string>());
    json_values::require(model, "config", kModelOwner);
    if (!model.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    data.weights = readWeights(model["weights"]);
    data.version = model["version"].get<std::string>();
    data.architecture = json_values::require(model, "architecture", kModelOwner).get<std::string>();
    data.sampleRate = model.contains("sample_rate") ? model["sample_rate"].get<double>() : -1.0;
}

const nlohmann::json& metadataOf(const nlohmann::json& model)
{
    static const nlohmann::json none;
    return model.contains("metadata") ? model["metadata"] : none;
}

} // namespace

std::unique_ptr<DSP> createModelFromFile(const std::filesystem::path& path, ModelData& data,
                                         std::optional<bool> warmUpOnReset)
{
    if (!std::filesystem::exists(path))
        throw std::runtime_error("Config file doesn't exist!\n");

    readModelDataFromText(readWholeFile(path), data);
    // The model consumes its weights and data keeps them: only they are copied.
    return createWithOverride(data, data.config, data.metadata, data.weights, warmUpOnReset);
}

void readModelDataFromText(const std::string& text, ModelData& data)
{
    if ((std::int64_t) text.size() > limits::kMaxModelFileBytes)
        throwFileTooLarge();
    checkJsonDepth(text);
    // The document dies here, before the caller builds the model; what data keeps is moved out.
    // The budgets follow the text's size: what a file may make the loader hold stays proportionate
    // to what it took to download.
    const auto size = (std::int64_t) text.size();
    auto document =
        ModelDocumentBuilder::parse(text, {limits::maxValuesOutsideWeights(size), limits::maxWeightCopies(size)});
    readRecord(document, data);
    data.config = std::move(document["config"]);
    data.metadata = document.contains("metadata") ? std::move(document["metadata"]) : nlohmann::json();
}

std::unique_ptr<DSP> createModelFromJson(const nlohmann::json& model, std::optional<bool> warmUpOnReset)
{
    // Built from the object in place: a copy of its config would copy every model nested in it,
    // once more at each level of nesting.
    ModelData local;
    readRecord(model, local);
    return createWithOverride(local, model["config"], metadataOf(model), std::move(local.weights), warmUpOnReset);
}

void readModelData(const nlohmann::json& model, ModelData& data)
{
    readRecord(model, data);
    data.config = model["config"];
    data.metadata = metadataOf(model);
}

std::unique_ptr<DSP> createModel(ModelData data)
{
    auto weights = std::move(data.weights);
    return buildModel(data, data.config, data.metadata, std::move(weights));
}

} // namespace nam
