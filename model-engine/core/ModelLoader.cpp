#include "core/ModelLoader.h"

#include "core/ConfigParserRegistry.h"
#include "core/JsonValues.h"
#include "core/ModelLimits.h"
#include "core/VersionSupport.h"

#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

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

std::unique_ptr<DSP> createWithOverride(ModelData data, std::optional<bool> warmUpOnReset)
{
    WarmUpDefaultOverride override(warmUpOnReset);
    auto model = createModel(std::move(data));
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

std::vector<float> readWeights(const nlohmann::json& weights)
{
    if (!weights.is_array())
        return weights.get<std::vector<float>>(); // raises the library's type error
    if ((std::int64_t) weights.size() > limits::kMaxWeights)
        throw std::runtime_error("Model file has " + std::to_string(weights.size()) + " weights; at most " +
                                 std::to_string(limits::kMaxWeights) + " are accepted.");
    std::vector<float> result;
    result.reserve(weights.size());
    for (const auto& w : weights)
        result.push_back(json_values::toFloat(w, "Weight"));
    return result;
}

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
} // namespace

std::unique_ptr<DSP> createModelFromFile(const std::filesystem::path& path, ModelData& data,
                                         std::optional<bool> warmUpOnReset)
{
    if (!std::filesystem::exists(path))
        throw std::runtime_error("Config file doesn't exist!\n");

    readModelDataFromText(readWholeFile(path), data);
    ModelData local = data;
    return createWithOverride(std::move(local), warmUpOnReset);
}

void readModelDataFromText(const std::string& text, ModelData& data)
{
    if ((std::int64_t) text.size() > limits::kMaxModelFileBytes)
        throwFileTooLarge();
    checkJsonDepth(text);
    // The document dies here, before the caller builds the model.
    readModelData(nlohmann::json::parse(text), data);
}

std::unique_ptr<DSP> createModelFromJson(const nlohmann::json& model, std::optional<bool> warmUpOnReset)
{
    ModelData local;
    readModelData(model, local);
    return createWithOverride(std::move(local), warmUpOnReset);
}

void readModelData(const nlohmann::json& model, ModelData& data)
{
    // The order of these reads is the order in which errors are reported.
    checkModelVersion(json_values::require(model, "version", kModelOwner).get<std::string>());
    nlohmann::json config = json_values::require(model, "config", kModelOwner);
    if (!model.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    std::vector<float> weights = readWeights(model["weights"]);

    data.version = model["version"].get<std::string>();
    data.architecture = json_values::require(model, "architecture", kModelOwner).get<std::string>();
    data.config = std::move(config);
    data.metadata = model.contains("metadata") ? model["metadata"] : nlohmann::json();
    data.weights = std::move(weights);
    data.sampleRate = model.contains("sample_rate") ? model["sample_rate"].get<double>() : -1.0;
}

std::unique_ptr<DSP> createModel(ModelData data)
{
    NestingGuard nesting;
    checkModelVersion(data.version);

    std::optional<double> loudness, inputLevel, outputLevel;
    if (data.metadata.is_object())
    {
        loudness = metadataValue(data.metadata, "loudness");
        inputLevel = metadataValue(data.metadata, "input_level_dbu");
        outputLevel = metadataValue(data.metadata, "output_level_dbu");
    }

    auto config = createModelConfig(data.architecture, data.config, data.sampleRate);
    auto model = config->create(std::move(data.weights), data.sampleRate);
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

} // namespace nam
