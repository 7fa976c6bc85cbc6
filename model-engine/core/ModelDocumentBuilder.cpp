#include "core/ModelDocumentBuilder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace nam
{
nlohmann::json ModelDocumentBuilder::parse(const std::string& text, std::int64_t maxValues)
{
    nlohmann::json root;
    ModelDocumentBuilder builder(root, maxValues);
    nlohmann::json::sax_parse(text, &builder);
    return root;
}

std::size_t ModelDocumentBuilder::packedWeightCount(const nlohmann::json& value)
{
    return value.get_binary().size() / sizeof(float);
}

std::vector<float> ModelDocumentBuilder::unpackWeights(const nlohmann::json& value)
{
    const auto& bytes = value.get_binary();
    std::vector<float> result(bytes.size() / sizeof(float));
    if (!result.empty())
        std::memcpy(result.data(), bytes.data(), result.size() * sizeof(float));
    return result;
}

ModelDocumentBuilder::ModelDocumentBuilder(nlohmann::json& rootToFill, std::int64_t maxValuesOutsideWeights)
    : root(rootToFill), maxValues(maxValuesOutsideWeights)
{
}

void ModelDocumentBuilder::countValues(std::int64_t count)
{
    // Each value of the document costs tens of bytes however short its text ("{}," is three), so
    // their number, not the file's size, bounds the memory.
    if (count > maxValues - values)
        throw std::runtime_error("Model file holds more than " + std::to_string(maxValues) +
                                 " values outside its weights.");
    values += count;
}

nlohmann::json* ModelDocumentBuilder::add(nlohmann::json&& value)
{
    if (packing != nullptr)
        unpackOpenArray();
    countValues(1);
    const bool isWeights = memberIsWeights;
    memberIsWeights = false;

    nlohmann::json* placed = nullptr;
    if (open.empty())
    {
        root = std::move(value);
        placed = &root;
    }
    else if (open.back()->is_array())
    {
        auto& array = open.back()->get_ref<nlohmann::json::array_t&>();
        array.push_back(std::move(value));
        placed = &array.back();
    }
    else
    {
        *member = std::move(value);
        placed = member;
    }

    if (isWeights && placed->is_array())
    {
        *placed = nlohmann::json::binary({});
        packing = placed;
    }
    return placed;
}

bool ModelDocumentBuilder::addNumber(double value, nlohmann::json&& asJson)
{
    if (packing != nullptr && std::fabs(value) <= (double) std::numeric_limits<float>::max())
    {
        // Narrowed exactly as a weight read from an ordinary array would be.
        const auto weight = (float) value;
        auto& bytes = packing->get_binary();
        const auto at = bytes.size();
        bytes.resize(at + sizeof(float));
        std::memcpy(bytes.data() + at, &weight, sizeof(float));
        return true;
    }
    add(std::move(asJson));
    return true;
}

// The open "weights" array holds something other than a float after all: it becomes the
// ordinary array the library would have built, and its numbers count like any other values.
void ModelDocumentBuilder::unpackOpenArray()
{
    const auto weights = unpackWeights(*packing);
    countValues((std::int64_t) weights.size());
    nlohmann::json::array_t array;
    array.reserve(weights.size());
    for (float w : weights)
        array.emplace_back((double) w);
    *packing = std::move(array);
    packing = nullptr;
}

bool ModelDocumentBuilder::null()
{
    add(nullptr);
    return true;
}

bool ModelDocumentBuilder::boolean(bool value)
{
    add(value);
    return true;
}

bool ModelDocumentBuilder::number_integer(nlohmann::json::number_integer_t value)
{
    return addNumber((double) value, value);
}

bool ModelDocumentBuilder::number_unsigned(nlohmann::json::number_unsigned_t value)
{
    return addNumber((double) value, value);
}

bool ModelDocumentBuilder::number_float(nlohmann::json::number_float_t value, const std::string&)
{
    return addNumber(value, value);
}

bool ModelDocumentBuilder::string(std::string& value)
{
    add(std::move(value));
    return true;
}

bool ModelDocumentBuilder::binary(nlohmann::json::binary_t& value)
{
    add(nlohmann::json::binary(std::move(value)));
    return true;
}

bool ModelDocumentBuilder::start_object(std::size_t)
{
    open.push_back(add(nlohmann::json::object()));
    return true;
}

bool ModelDocumentBuilder::key(std::string& name)
{
    member = &(*open.back())[name];
    memberIsWeights = name == "weights";
    return true;
}

bool ModelDocumentBuilder::end_object()
{
    open.pop_back();
    return true;
}

bool ModelDocumentBuilder::start_array(std::size_t)
{
    open.push_back(add(nlohmann::json::array()));
    return true;
}

bool ModelDocumentBuilder::end_array()
{
    if (packing == open.back())
        packing = nullptr;
    open.pop_back();
    return true;
}

} // namespace nam
