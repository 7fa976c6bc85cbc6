#include "core/ModelDocumentBuilder.h"

#include "core/ModelLimits.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace nam
{
nlohmann::json ModelDocumentBuilder::parse(const std::string& text, Limits limits)
{
    nlohmann::json root;
    ModelDocumentBuilder builder(root, limits);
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

namespace
{
// error's text with its last quote of token cut, split into the head the library writes before
// the text it was given (what it writes again when the error is created anew) and that text.
struct ErrorText
{
    std::string head, rest;
};

ErrorText splitQuoting(const char* what, const std::string& token, const char* headEnd)
{
    std::string text(what);
    if (const auto at = text.rfind(token); at != std::string::npos)
        text.replace(at, token.size(), limits::echo(token));
    const auto split = text.find(headEnd);
    if (split == std::string::npos)
        return {{}, text};
    const auto restStart = split + std::strlen(headEnd);
    return {text.substr(0, restStart), text.substr(restStart)};
}
} // namespace

void ModelDocumentBuilder::throwQuotingAtMost(const std::string& token, const nlohmann::json::parse_error& error)
{
    if (token.size() <= limits::kMaxEchoedTextLength)
        throw error;

    // "[json.exception.parse_error.<id>] parse error at line <l>, column <c>: <rest>"
    const auto text = splitQuoting(error.what(), token, ": ");
    std::size_t line = 0, column = 0;
    if (std::sscanf(text.head.c_str(), "[json.exception.parse_error.%*d] parse error at line %zu, column %zu", &line,
                    &column) == 2 &&
        line > 0)
    {
        nlohmann::detail::position_t position;
        position.chars_read_total = error.byte;
        position.chars_read_current_line = column;
        position.lines_read = line - 1;
        auto shortened = nlohmann::json::parse_error::create(error.id, position, text.rest, nullptr);
        if (text.head + text.rest == shortened.what())
            throw shortened;
    }
    // A head of another shape: the same text, cut all the same.
    throw std::runtime_error(limits::echo(text.head + text.rest));
}

void ModelDocumentBuilder::throwQuotingAtMost(const std::string& token, const nlohmann::json::out_of_range& error)
{
    if (token.size() <= limits::kMaxEchoedTextLength)
        throw error;

    // "[json.exception.out_of_range.<id>] <rest>"
    const auto text = splitQuoting(error.what(), token, "] ");
    auto shortened = nlohmann::json::out_of_range::create(error.id, text.rest, nullptr);
    if (text.head + text.rest == shortened.what())
        throw shortened;
    throw std::runtime_error(limits::echo(text.head + text.rest));
}

ModelDocumentBuilder::ModelDocumentBuilder(nlohmann::json& rootToFill, Limits limitsToKeep)
    : root(rootToFill), limits(limitsToKeep)
{
}

void ModelDocumentBuilder::countValues(std::int64_t count)
{
    // Each value of the document costs tens of bytes however short its text ("{}," is three), so
    // their number, not the file's size, bounds the memory.
    if (count > limits.values - values)
        throw std::runtime_error("Model file holds more than " + std::to_string(limits.values) +
                                 " values outside its weights.");
    values += count;
}

nlohmann::json* ModelDocumentBuilder::add(nlohmann::json&& value)
{
    if (packing != nullptr)
        unpackOpenArray();
    countValues(1);
    placedUnder = memberKey;
    memberKey = Key::none;

    nlohmann::json* placed = nullptr;
    if (openValues.empty())
    {
        root = std::move(value);
        placed = &root;
    }
    else if (openValues.back()->is_array())
    {
        auto& array = openValues.back()->get_ref<nlohmann::json::array_t&>();
        array.push_back(std::move(value));
        placed = &array.back();
    }
    else
    {
        *member = std::move(value);
        placed = member;
    }

    if (placedUnder == Key::weights && placed->is_array())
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
        // Its copies are counted here, as the weight is read: the copies themselves are made
        // only when the models are built, long after the whole file has been read.
        const std::int64_t copies = 1 + 2 * (std::int64_t) configDepth;
        if (copies > limits.weightCopies - weightCopies)
            throw std::runtime_error("Model file holds too many weights in nested models: more than " +
                                     std::to_string(limits.weightCopies) +
                                     ", counting those of a model nested n levels deep 1 + 2n times.");
        weightCopies += copies;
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

void ModelDocumentBuilder::open(nlohmann::json* value)
{
    const bool isConfig = placedUnder == Key::config;
    openValues.push_back(value);
    openIsConfig.push_back(isConfig);
    configDepth += isConfig ? 1 : 0;
}

void ModelDocumentBuilder::close()
{
    if (packing == openValues.back())
        packing = nullptr;
    configDepth -= openIsConfig.back() ? 1 : 0;
    openIsConfig.pop_back();
    openValues.pop_back();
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
    open(add(nlohmann::json::object()));
    return true;
}

bool ModelDocumentBuilder::key(std::string& name)
{
    member = &(*openValues.back())[name];
    memberKey = name == "weights" ? Key::weights : name == "config" ? Key::config : Key::none;
    return true;
}

bool ModelDocumentBuilder::end_object()
{
    close();
    return true;
}

bool ModelDocumentBuilder::start_array(std::size_t)
{
    open(add(nlohmann::json::array()));
    return true;
}

bool ModelDocumentBuilder::end_array()
{
    close();
    return true;
}

} // namespace nam
