#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nam
{
/// Builds the JSON document of a model file's text, as nlohmann::json::parse would, with three
/// differences that bound the memory a file can make its loading take:
/// - an array under a key "weights" (at any depth, so also a nested model's) whose elements are
///   all numbers within float's finite range is held packed: a binary value of native 4-byte
///   floats, each the number narrowed to float (read it with unpackWeights). An array that holds
///   anything else is kept as an ordinary array.
/// - every other value counts against limits.values; the first one past it throws
///   std::runtime_error "Model file holds more than <values> values outside its weights."
///   while parsing, before the document grows further.
/// - a packed weight counts against limits.weightCopies once, and twice more for every key
///   "config" it lies under: the parsers of models that contain models (containers, slimmable
///   WaveNets) keep copies of their config, so a weight nested n models deep may be held 1 + 2n
///   times. Past the limit: std::runtime_error "Model file holds too many weights in nested
///   models: ...".
/// Syntax errors raise the library's parse errors, as parse does, except that the last token
/// read, which the library quotes whole, is quoted as limits::echo quotes text. The text's
/// nesting depth is the caller's to bound (the parser itself does not recurse).
///
/// The public member functions after parse are the parser's events (the library's SAX
/// interface); nothing else calls them.
class ModelDocumentBuilder
{
public:
    struct Limits
    {
        std::int64_t values;       // values outside the packed weights
        std::int64_t weightCopies; // packed weights, each counted 1 + 2n times (n: keys "config" above it)
    };

    static nlohmann::json parse(const std::string& text, Limits limits);

    /// The floats of a packed weight array (value.is_binary()).
    static std::vector<float> unpackWeights(const nlohmann::json& value);
    /// How many floats a packed weight array holds.
    static std::size_t packedWeightCount(const nlohmann::json& value);

    bool null();
    bool boolean(bool value);
    bool number_integer(nlohmann::json::number_integer_t value);
    bool number_unsigned(nlohmann::json::number_unsigned_t value);
    bool number_float(nlohmann::json::number_float_t value, const std::string& text);
    bool string(std::string& value);
    bool binary(nlohmann::json::binary_t& value);
    bool start_object(std::size_t size);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t size);
    bool end_array();
    template <class Exception> bool parse_error(std::size_t, const std::string& lastToken, const Exception& error)
    {
        throwQuotingAtMost(lastToken, error);
    }

private:
    ModelDocumentBuilder(nlohmann::json& root, Limits limits);

    // The library's syntax errors quote the last token read whole (a string or a number of
    // megabytes in a hostile file); these throw the same error with the quote cut as
    // limits::echo cuts it.
    [[noreturn]] static void throwQuotingAtMost(const std::string& token, const nlohmann::json::parse_error& error);
    [[noreturn]] static void throwQuotingAtMost(const std::string& token, const nlohmann::json::out_of_range& error);
    template <class Exception> [[noreturn]] static void throwQuotingAtMost(const std::string&, const Exception& error)
    {
        throw error;
    }

    nlohmann::json* add(nlohmann::json&& value);
    bool addNumber(double value, nlohmann::json&& asJson);
    void countValues(std::int64_t count);
    void unpackOpenArray();
    void open(nlohmann::json* value);
    void close();

    enum class Key
    {
        none,
        weights,
        config
    };

    nlohmann::json& root;
    Limits limits;
    std::vector<nlohmann::json*> openValues; // the arrays and objects being filled, innermost last
    std::vector<bool> openIsConfig;          // for each, whether it is the value of a key "config"
    int configDepth = 0;                     // how many of them are
    nlohmann::json* member = nullptr;        // the value of the key just read
    Key memberKey = Key::none;
    Key placedUnder = Key::none;       // the key of the value added last
    nlohmann::json* packing = nullptr; // the packed weight array being filled, when openValues.back()
    std::int64_t values = 0;
    std::int64_t weightCopies = 0;
};

} // namespace nam
