/*
 * Turns a WaveNet JSON configuration into per-array LayerArrayParams, an optional post-stack
 * HeadConfig and an optional conditioning model, and estimates a configuration's cost without
 * building it. parseConfig and estimateCost both ask isSlimmable first and hand slimmable
 * configurations to the slimmable_wavenet code. For a plain WaveNet, parseWaveNetConfig builds the
 * conditioning model and checks its sample rate before parseWaveNetLayers reads the arrays and
 * head. create then hands everything to the WaveNet constructor, which checks sizes and weights.
 * addWaveNetCost follows the same order, but adds the conditioning model's nested cost instead of
 * building it, and runs WaveNet::checkConfiguration before WaveNet::addCost.
 */
#include "wavenet/WaveNetConfig.h"

#include "activations/ActivationConfig.h"
#include "core/JsonValues.h"
#include "core/ModelCost.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"
#include "slimmable_wavenet/SlimmableWavenetConfig.h"
#include "wavenet/WaveNet.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace nam::wavenet
{
namespace
{
using activations::ActivationConfig;
using nlohmann::json;

// Widens to long long so that both int and size_t counts can be formatted into messages by the
// same helper.
std::string str(long long v)
{
    return std::to_string(v);
}

// Integer fields take any number (a fraction is truncated toward zero) and true/false; a value
// beyond int's range is refused here, where the library's conversion would be undefined.
int readInt(const json& value, const char* name)
{
    // Booleans count as 1 and 0, so true can stand for a count or a group size of one.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float())
    {
        // Truncation goes toward zero, so 2.9 reads as 2 and -2.9 as -2.
        const double d = std::trunc(value.get<double>());
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as out of range along with infinities.
        if (!(d >= (double) INT_MIN && d <= (double) INT_MAX))
            throw std::runtime_error(std::string("WaveNet config: ") + name + " is out of range");
        return (int) d;
    }
    // Tested before is_number_integer, which is also true for unsigned values in nlohmann::json,
    // so a value above LLONG_MAX is never read through get<long long>.
    if (value.is_number_unsigned())
    {
        if (value.get<unsigned long long>() > (unsigned long long) INT_MAX)
            throw std::runtime_error(std::string("WaveNet config: ") + name + " is out of range");
        return (int) value.get<unsigned long long>();
    }
    if (value.is_number_integer())
    {
        const long long v = value.get<long long>();
        if (v < INT_MIN || v > INT_MAX)
            throw std::runtime_error(std::string("WaveNet config: ") + name + " is out of range");
        return (int) v;
    }
    // Strings, null, arrays and objects reach this line, and the library throws its type error for
    // them.
    return value.get<int>(); // the library's type error
}

// A required key: refused with a message naming it (a const lookup of a missing key would be
// undefined).
const json& required(const json& object, const char* key, const std::string& owner)
{
    // Calling at() on a non-object makes the library report the wrong type instead of a missing
    // key.
    if (!object.is_object())
        return object.at(key); // the library's type error
    auto it = object.find(key);
    // Example message: with owner "WaveNet config: layer array 0" and no "channels" key, the text
    // is: WaveNet config: layer array 0 is missing "channels".
    if (it == object.end())
        throw std::runtime_error(owner + " is missing \"" + key + "\"");
    return *it;
}

int intOr(const json& object, const char* key, int fallback)
{
    auto it = object.find(key);
    // Only a missing key falls back. A key that is present, even as null, goes through readInt and
    // is refused if it is not a number or boolean.
    return it == object.end() ? fallback : readInt(*it, key);
}

std::vector<int> readIntArray(const json& value, const char* name)
{
    // The call exists only so the library throws its type error for a non-array value; its result
    // is discarded.
    if (!value.is_array())
        value.get<std::vector<int>>(); // the library's type error
    std::vector<int> result;
    result.reserve(value.size());
    for (const auto& v : value)
        result.push_back(readInt(v, name));
    return result;
}

std::string formatRate(double rate)
{
    std::ostringstream s;
    // Uses default stream formatting, six significant digits, so 48000 prints as "48000" and
    // 44100.5 as "44100.5".
    s << rate;
    return s.str();
}

// The placeholder secondary activation for layers that take no secondary activation from the
// configuration.
ActivationConfig sigmoid()
{
    ActivationConfig c;
    c.type = activations::ActivationType::Sigmoid;
    return c;
}

// A layer array whose "slimmable" object names "slice_channels_uniform" makes the model slimmable;
// any other non-empty method is refused.
bool isSlimmable(const json& config)
{
    // Layer arrays are scanned in order. A non-object entry, or one without a "slimmable" object
    // or without a "method", is skipped. The scan stops at the first supported method, so arrays
    // after it are not checked.
    if (config.contains("layers") && config["layers"].is_array())
        for (const auto& a : config["layers"])
        {
            if (!a.is_object() || !a.contains("slimmable") || !a["slimmable"].is_object())
                continue;
            const std::string method = a["slimmable"].value("method", std::string());
            if (method == "slice_channels_uniform")
                return true;
            if (!method.empty())
                throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + limits::echo(method) + "'");
        }
    return false;
}

LayerArrayParams parseLayerArray(const json& a, size_t index)
{
    // With index 3, prefix is "Layer array 3" and owner is "WaveNet config: layer array 3":
    // substr(1) drops the capital L so a lower-case one can replace it.
    const std::string prefix = "Layer array " + str((long long) index);
    const std::string owner = "WaveNet config: l" + prefix.substr(1);
    auto fail = [&](const std::string& text) { throw std::runtime_error(prefix + text); };

    const int groupsInput = intOr(a, "groups_input", 1);
    const int groupsInputMixin = intOr(a, "groups_input_mixin", 1);
    const int channels = readInt(required(a, "channels", owner), "channels");
    // Defaults to the channel count, so an array without "bottleneck" has no narrowing.
    const int bottleneck = intOr(a, "bottleneck", channels);

    Layer1x1Params layer1x1;
    // When "layer1x1" is present it needs both "active" and "groups". When it is absent, the
    // struct keeps its default values.
    if (a.contains("layer1x1"))
    {
        const json& l = a["layer1x1"];
        layer1x1.active = required(l, "active", owner + " layer1x1").get<bool>();
        layer1x1.groups = readInt(required(l, "groups", owner + " layer1x1"), "layer1x1.groups");
    }

    const int inputSize = readInt(required(a, "input_size", owner), "input_size");
    const int conditionSize = readInt(required(a, "condition_size", owner), "condition_size");

    int headSize = 0, headDilation = 1, headKernelSize = 1;
    bool headBias = false;
    // A null "head" counts as absent, so that case is read by the legacy head_size/head_bias
    // branch.
    if (a.contains("head") && !a["head"].is_null())
    {
        const json& h = a["head"];
        if (!h.is_object())
            fail(": 'head' must be a JSON object");
        headSize = readInt(required(h, "out_channels", owner + " head"), "head.out_channels");
        headDilation = intOr(h, "head_dilation", 1);
        headKernelSize = readInt(required(h, "kernel_size", owner + " head"), "head.kernel_size");
        headBias = required(h, "bias", owner + " head").get<bool>();
        if (headKernelSize < 1)
            fail(": head.kernel_size must be >= 1");
    }
    else
    {
        if (!a.contains("head_size"))
            fail(": expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and "
                 "'head_bias'");
        // head_dilation and head_kernel_size keep their defaults of 1 in the legacy form.
        headSize = readInt(a["head_size"], "head_size");
        headBias = required(a, "head_bias", owner).get<bool>();
    }

    // L, the number of layers in the array, sets the length that every per-layer list below must
    // have or is expanded to.
    const size_t L = a.contains("dilations") ? a["dilations"].size() : 0;

    std::vector<int> kernelSizes;
    const bool hasKernelSize = a.contains("kernel_size"), hasKernelSizes = a.contains("kernel_sizes");
    if (hasKernelSize && hasKernelSizes)
        fail(": only one of kernel_size (int) or kernel_sizes (array) may be provided");
    // A single kernel_size is repeated for all L layers. With no dilations, L is 0 and every
    // per-layer list is empty.
    if (hasKernelSize)
        kernelSizes.assign(L, readInt(a["kernel_size"], "kernel_size"));
    else if (!hasKernelSizes)
        fail(": either kernel_size (int) or kernel_sizes (array) must be provided");
    else
    {
        if (!a["kernel_sizes"].is_array())
            fail(": kernel_sizes must be an array");
        kernelSizes = readIntArray(a["kernel_sizes"], "kernel_sizes");
        if (kernelSizes.size() != L)
            fail(": kernel_sizes array size (" + str((long long) kernelSizes.size()) + ") must match dilations size (" +
                 str((long long) L) + ")");
    }

    std::vector<ActivationConfig> activationConfigs;
    const json& activation = required(a, "activation", owner);
    // An array gives one activation per layer and must have L entries. Any other value is parsed
    // once and copied to every layer.
    if (activation.is_array())
    {
        for (const auto& e : activation)
            activationConfigs.push_back(activations::parseActivationConfig(e));
        if (activationConfigs.size() != L)
            fail(": activation array size (" + str((long long) activationConfigs.size()) +
                 ") must match dilations size (" + str((long long) L) + ")");
    }
    else
        activationConfigs.assign(L, activations::parseActivationConfig(activation));

    std::vector<GatingMode> gatingModes;
    std::vector<ActivationConfig> secondary;
    const bool hasSecondary = a.contains("secondary_activation");
    const json* secondaryValue = hasSecondary ? &a["secondary_activation"] : nullptr;
    // With a gating_mode array, each layer gets its own mode. Example: modes ["none","gated"] with
    // secondary_activation ["tanh"]: layer 0 gets the placeholder, but layer 1 finds the array too
    // short (1 < 2) and fails.
    if (a.contains("gating_mode") && a["gating_mode"].is_array())
    {
        for (const auto& e : a["gating_mode"])
        {
            const GatingMode mode = parseGatingMode(e.get<std::string>());
            gatingModes.push_back(mode);
            if (mode == GatingMode::none)
                secondary.push_back(sigmoid()); // never used
            else if (secondaryValue && secondaryValue->is_array())
            {
                if (secondaryValue->size() < gatingModes.size())
                    fail(": secondary_activation array size must be at least " + str((long long) gatingModes.size()));
                // gatingModes.size() - 1 is the index of the mode just added, so the secondary
                // activation at the same index is used.
                secondary.push_back(activations::parseActivationConfig((*secondaryValue)[gatingModes.size() - 1]));
            }
            else if (secondaryValue)
                secondary.push_back(activations::parseActivationConfig(*secondaryValue));
            else
                secondary.push_back(sigmoid());
        }
        // Checked after the loop, so a longer mode array parses every entry before it is refused.
        if (gatingModes.size() != L)
            fail(": gating_mode array size (" + str((long long) gatingModes.size()) + ") must match dilations size (" +
                 str((long long) L) + ")");
        // A secondary_activation array must have exactly L entries, even when every mode is none
        // and none of its entries was read.
        if (secondaryValue && secondaryValue->is_array() && secondaryValue->size() != L)
            fail(": secondary_activation array size (" + str((long long) secondaryValue->size()) +
                 ") must match dilations size (" + str((long long) L) + ")");
    }
    else if (a.contains("gating_mode"))
    {
        const GatingMode mode = parseGatingMode(a["gating_mode"].get<std::string>());
        // A secondary activation is parsed only for gated or blended layers. With mode none, a
        // malformed secondary_activation is never read.
        const ActivationConfig s = mode != GatingMode::none && secondaryValue
                                       ? activations::parseActivationConfig(*secondaryValue)
                                       : sigmoid();
        gatingModes.assign(L, mode);
        secondary.assign(L, s);
    }
    else if (a.contains("gated"))
    {
        // The legacy boolean "gated" maps only to gated or none; it can never select blended.
        gatingModes.assign(L, a["gated"].get<bool>() ? GatingMode::gated : GatingMode::none);
        secondary.assign(L, sigmoid());
    }
    else
    {
        gatingModes.assign(L, GatingMode::none);
        secondary.assign(L, sigmoid());
    }

    // Defaults: inactive, out_channels equal to the array's channel count, and one group. A
    // present "head1x1" object must give all three fields.
    Head1x1Params head1x1{false, channels, 1};
    if (a.contains("head1x1"))
    {
        const json& h = a["head1x1"];
        head1x1.active = required(h, "active", owner + " head1x1").get<bool>();
        head1x1.outChannels = readInt(required(h, "out_channels", owner + " head1x1"), "head1x1.out_channels");
        head1x1.groups = readInt(required(h, "groups", owner + " head1x1"), "head1x1.groups");
    }

    // The order of these keys must match the FiLM point indices into films, since films[point] is
    // read from filmKeys[point].
    static const char* const filmKeys[numFiLMPoints] = {
        "conv_pre_film",       "conv_post_film",       "input_mixin_pre_film", "input_mixin_post_film",
        "activation_pre_film", "activation_post_film", "layer1x1_post_film",   "head1x1_post_film"};
    std::array<FiLMParams, numFiLMPoints> films;
    for (int point = 0; point < numFiLMPoints; ++point)
        films[(size_t) point] = parseFiLMParams(a, filmKeys[point]);
    // A post-layer1x1 FiLM needs an active layer1x1 to apply to.
    if (films[layer1x1Post].active && !layer1x1.active)
        fail(": layer1x1_post_film cannot be active when layer1x1.active is false");

    std::vector<int> dilations;
    // The dilations are read last, after L has already been taken from their count.
    if (a.contains("dilations"))
        dilations = readIntArray(a["dilations"], "dilations");

    return LayerArrayParams(inputSize, conditionSize, headSize, headDilation, headKernelSize, channels, bottleneck,
                            std::move(kernelSizes), std::move(dilations), std::move(activationConfigs),
                            std::move(gatingModes), headBias, groupsInput, groupsInputMixin, layer1x1, head1x1,
                            std::move(secondary), films);
}
} // namespace

GatingMode parseGatingMode(const std::string& text)
{
    if (text == "none")
        return GatingMode::none;
    if (text == "gated")
        return GatingMode::gated;
    if (text == "blended")
        return GatingMode::blended;
    // The bad text goes through limits::echo before it is placed in the message.
    throw std::runtime_error("Invalid gating_mode: " + limits::echo(text));
}

FiLMParams parseFiLMParams(const nlohmann::json& layerArray, const std::string& key)
{
    auto it = layerArray.find(key);
    // A missing key and a literal false both yield an inactive FiLM with no shift and one group.
    if (it == layerArray.end() || *it == json(false))
        return {false, false, 1};
    const json& f = *it;
    FiLMParams params;
    // Any other value is read as an object in which active and shift default to true and groups
    // defaults to 1.
    params.active = f.value("active", true);
    params.shift = f.value("shift", true);
    params.groups = f.contains("groups") ? readInt(f["groups"], "FiLM groups") : 1;
    return params;
}

WaveNetConfig parseWaveNetConfig(const nlohmann::json& config, double sampleRate)
{
    WaveNetConfig result;
    if (config.contains("condition_dsp") && !config["condition_dsp"].is_null())
    {
        // The conditioning model is built, and its own weights loaded, before any layer array is
        // parsed, so its errors are reported first.
        result.conditionDSP = createModelFromJson(config["condition_dsp"]);
        const double rate = result.conditionDSP->getExpectedSampleRate();
        // The negated equality also fails when either rate is NaN.
        if (!(rate == sampleRate))
            throw std::runtime_error("Condition DSP expected sample rate (" + formatRate(rate) +
                                     ") doesn't match WaveNet expected sample rate (" + formatRate(sampleRate) + "!\n");
    }
    parseWaveNetLayers(config, result);
    return result;
}

void parseWaveNetLayers(const nlohmann::json& config, WaveNetConfig& result)
{
    // A missing or non-array "layers" is refused before any array is parsed. Arrays are then
    // parsed in order with their index, so the first faulty array stops parsing.
    const json& layers = required(config, "layers", "WaveNet config");
    if (!layers.is_array())
        throw std::runtime_error("WaveNet config: \"layers\" must be an array");
    for (size_t i = 0; i < layers.size(); ++i)
        result.layerArrays.push_back(parseLayerArray(layers[i], i));

    // Only a present, non-null "head" turns on the post-stack head. withHead and head are set
    // together only in this function.
    result.withHead = config.contains("head") && !config["head"].is_null();
    result.headScale = json_values::toFloat(required(config, "head_scale", "WaveNet config"), "WaveNet head_scale");
    result.inChannels = intOr(config, "in_channels", 1);

    // This is checked after the loop, so an empty list passes through it without error and is
    // refused here.
    if (result.layerArrays.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");

    if (result.withHead)
    {
        const json& h = config["head"];
        HeadConfig head;
        // The head's input width always comes from the last array's head size, and an explicit
        // in_channels may only confirm it.
        head.inChannels = result.layerArrays.back().headSize;
        if (h.contains("in_channels") && !h["in_channels"].is_null())
        {
            const int given = readInt(h["in_channels"], "head.in_channels");
            if (given != head.inChannels)
                throw std::runtime_error("WaveNet config: head.in_channels (" + str(given) +
                                         ") must equal last layer's head_size (" + str(head.inChannels) + ")");
        }
        head.channels = readInt(required(h, "channels", "WaveNet config head"), "head.channels");
        head.outChannels = readInt(required(h, "out_channels", "WaveNet config head"), "head.out_channels");
        head.kernelSizes = readIntArray(required(h, "kernel_sizes", "WaveNet config head"), "head.kernel_sizes");
        head.activation = activations::parseActivationConfig(required(h, "activation", "WaveNet config head"));
        if (head.kernelSizes.empty())
            throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
        result.head = std::move(head);
    }
}

WaveNetCostParts addWaveNetCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount,
                                ModelCost& cost)
{
    // In the order the model is built and checked: the conditioning model first.
    WaveNetCostParts parts;
    std::optional<WaveNet::ChannelCounts> conditionChannels;
    if (config.contains("condition_dsp") && !config["condition_dsp"].is_null())
    {
        // The nested model's cost is added to cost first, mirroring the build order in
        // parseWaveNetConfig.
        parts.condition = addNestedModelCost(config["condition_dsp"], cost, NestedModelRole::runsAlongside);
        if (!(parts.condition.sampleRate == sampleRate))
            throw std::runtime_error("rate"); // building names both rates
        conditionChannels = WaveNet::ChannelCounts{parts.condition.inputChannels, parts.condition.outputChannels};
    }
    WaveNetConfig shape;
    parseWaveNetLayers(config, shape);
    // The head is passed on only when withHead is set, while checkConfiguration is given withHead
    // and shape.head separately.
    const std::optional<HeadConfig> head = shape.withHead ? shape.head : std::nullopt;
    WaveNet::checkConfiguration(shape.inChannels, shape.layerArrays, shape.withHead, shape.head, conditionChannels,
                                weightCount);
    // The model is costed as sized for limits::kPreparedBlockSize frames, and only after the
    // configuration has passed checkConfiguration.
    WaveNet::addCost(cost, shape.inChannels, shape.layerArrays, head, conditionChannels ? &parts.condition : nullptr,
                     limits::kPreparedBlockSize);
    return parts;
}

void estimateCost(const nlohmann::json& config, double sampleRate, std::size_t weightCount, ModelCost& cost)
{
    // Uses the same test as parseConfig, so a configuration's cost is always estimated on the same
    // path that would build it.
    if (isSlimmable(config))
        slimmable_wavenet::estimateCost(config, sampleRate, weightCount, cost);
    else
        addWaveNetCost(config, sampleRate, weightCount, cost);
}

std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float>&& weights, double sampleRate)
{
    // Both weights and conditionDSP are moved out, so a second call would pass an empty
    // conditioning pointer.
    return std::make_unique<WaveNet>(inChannels, layerArrays, headScale, withHead, head, std::move(weights),
                                     std::move(conditionDSP), sampleRate);
}

std::unique_ptr<ModelConfig> parseConfig(const nlohmann::json& config, double sampleRate)
{
    // isSlimmable runs first, so an unsupported slimmable method is refused before any model is
    // built.
    if (isSlimmable(config))
        return std::make_unique<slimmable_wavenet::SlimmableWavenetConfig>(config, sampleRate);
    return std::make_unique<WaveNetConfig>(parseWaveNetConfig(config, sampleRate));
}

} // namespace nam::wavenet
