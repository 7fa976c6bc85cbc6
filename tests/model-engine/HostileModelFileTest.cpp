// Model files come from strangers. Each damaged or hostile file below must be refused with an
// exception naming the problem: no crash, no hang, no huge allocation (this also runs under
// AddressSanitizer, which aborts on allocations beyond its limit).

#include "ModelTestHelpers.h"
#include "TempModelFile.h"
#include "WaveNetModelJson.h"
#include "core/ModelLimits.h"
#include "core/ModelLoader.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using nlohmann::json;
using orvel::test::TempModelFile;

namespace
{
json linearFile(json config, json weights)
{
    return json{{"version", "0.5.0"},
                {"architecture", "Linear"},
                {"config", std::move(config)},
                {"weights", std::move(weights)}};
}

json linearConfig(json changes = json::object())
{
    json config = {{"receptive_field", 4}, {"bias", false}};
    if (changes.is_object())
        config.update(changes);
    return config;
}

// The standard WaveNet with its first layer array changed by edit, as file text.
template <class Edit> std::string waveNetFile(Edit edit)
{
    json config = orvel::test::standardWaveNetConfig();
    const auto weights = orvel::test::randomWeights(orvel::test::weightCountOf(config), 1);
    edit(config["layers"][0]);
    return orvel::test::waveNetModel(config, weights).dump();
}

std::string nestedArrays(int depth)
{
    return std::string((size_t) depth, '[') + std::string((size_t) depth, ']');
}

struct HostileCase
{
    const char* name;
    std::string text;
    std::string error; // the start of the expected message
};

std::string refuse(const std::filesystem::path& path)
{
    nam::ModelData data;
    return orvel::test::errorOf([&] { nam::createModelFromFile(path, data); });
}
} // namespace

TEST(HostileModelFile, EveryCaseIsRefusedWithItsMessage)
{
    const auto w4 = json::array({0.1, 0.2, 0.3, 0.4});
    const std::string huge(1 << 20, 'x');
    const std::string typeNumber = "[json.exception.type_error.302] type must be number, but is ";
    const HostileCase cases[] = {
        // Sizes
        {"receptive field 2^31-1", linearFile(linearConfig({{"receptive_field", 2147483647}}), w4).dump(),
         "Linear receptive_field is 2147483647; it must be from 1 to 1048576."},
        {"receptive field 2^31", linearFile(linearConfig({{"receptive_field", 2147483648LL}}), w4).dump(),
         "Linear receptive_field is 2147483648; it must be from -2147483648 to 2147483647."},
        {"receptive field 2^64-1", linearFile(linearConfig({{"receptive_field", 18446744073709551615ULL}}), w4).dump(),
         "Linear receptive_field is out of range"},
        {"receptive field 1e300", linearFile(linearConfig({{"receptive_field", 1e300}}), w4).dump(),
         "Linear receptive_field is out of range"},
        {"receptive field 2.5", linearFile(linearConfig({{"receptive_field", 2.5}}), w4).dump(),
         "Linear receptive_field must be a whole number"},
        {"negative receptive field", linearFile(linearConfig({{"receptive_field", -5}}), w4).dump(),
         "Linear receptive_field is -5; it must be from 1 to 1048576."},
        {"zero receptive field", linearFile(linearConfig({{"receptive_field", 0}}), json::array()).dump(),
         "Linear receptive_field is 0"},
        {"huge input channels", linearFile(linearConfig({{"in_channels", 1000000000}}), w4).dump(),
         "Linear in_channels is 1000000000; it must be from 1 to 1024."},
        {"huge output channels", linearFile(linearConfig({{"out_channels", 2000000}}), w4).dump(),
         "Linear out_channels is 2000000"},
        {"negative channels", linearFile(linearConfig({{"out_channels", -1}}), w4).dump(),
         "Channel counts must be positive"},
        {"history too large",
         linearFile(linearConfig({{"receptive_field", 1 << 20}, {"in_channels", 1024}}),
                    std::vector<float>(1 << 20, 0.0f))
             .dump(),
         "Model needs 8 GiB of memory once prepared; the limit is 512 MiB."},
        {"weights too few", linearFile(linearConfig({{"bias", true}}), w4).dump(),
         "Params vector does not match expected size based on architecture parameters"},
        // Types
        {"receptive field as text", linearFile(linearConfig({{"receptive_field", "4"}}), w4).dump(),
         typeNumber + "string"},
        {"receptive field as boolean", linearFile(linearConfig({{"receptive_field", true}}), w4).dump(),
         typeNumber + "boolean"},
        {"bias as text", linearFile(linearConfig({{"bias", "yes"}}), w4).dump(),
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"implementation as number", linearFile(linearConfig({{"implementation", 2}}), w4).dump(),
         "[json.exception.type_error.302] type must be string, but is number"},
        {"config not an object", linearFile(7, w4).dump(),
         "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        {"weights an object", linearFile(linearConfig(), {{"a", 1}}).dump(),
         "[json.exception.type_error.302] type must be array, but is object"},
        {"weights nested arrays", linearFile(linearConfig(), {{1, 2}, {3, 4}}).dump(), typeNumber + "array"},
        {"weight beyond float", linearFile(linearConfig(), {0.1, 1e300, 0.3, 0.4}).dump(),
         "Weight 1e+300 is outside the range of float."},
        // Document
        {"version absurdly long", json{{"version", std::string(1 << 20, '0')}}.dump(),
         "Model config is an unsupported version " + std::string(128, '0') + "..."},
        {"deeply nested config",
         R"({"version":"0.5.0","architecture":"Linear","config":)" + nestedArrays(1000000) + "}",
         "Model file nests JSON deeper than 256 levels."},
        {"not an object", "[1, 2, 3]",
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {"a bare string", "\"model\"", "[json.exception.type_error.305]"},
        {"null", "null", "[json.exception.type_error.305] cannot use operator[] with a string argument with null"},
        {"empty file", "", "[json.exception.parse_error.101]"},
        {"truncated", R"({"version":"0.5.0","architecture":"Lin)", "[json.exception.parse_error.101]"},
        {"architecture not a string",
         json{{"version", "0.5.0"}, {"architecture", 1}, {"config", {}}, {"weights", w4}}.dump(),
         "[json.exception.type_error.302] type must be string, but is number"},
        {"architecture absurdly long",
         json{{"version", "0.5.0"}, {"architecture", std::string(100000, 'A')}, {"config", {}}, {"weights", w4}}.dump(),
         "No config parser registered for architecture: " + std::string(128, 'A') + "..."},
        {"missing config", json{{"version", "0.5.0"}, {"architecture", "Linear"}, {"weights", w4}}.dump(),
         "Corrupted model file is missing \"config\"."},
        {"missing receptive field", linearFile({{"bias", false}}, w4).dump(),
         "Linear config is missing \"receptive_field\"."},
        {"missing bias", linearFile({{"receptive_field", 4}}, w4).dump(), "Linear config is missing \"bias\"."},
        // Texts of the file that name a choice are quoted up to 128 bytes, as every other.
        {"implementation absurdly long", linearFile(linearConfig({{"implementation", huge}}), w4).dump(),
         "Unsupported Linear implementation: " + std::string(128, 'x') + "..."},
        {"gating_mode absurdly long", waveNetFile([&](json& a) { a["gating_mode"] = huge; }),
         "Invalid gating_mode: " + std::string(128, 'x') + "..."},
        {"slimmable method absurdly long", waveNetFile([&](json& a) { a["slimmable"] = {{"method", huge}}; }),
         "SlimmableWavenet: unsupported slimmable method '" + std::string(128, 'x') + "...'"},
    };
    for (const auto& c : cases)
    {
        TempModelFile file(c.text);
        const auto message = refuse(file.path());
        EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.name << ": " << message.substr(0, 200);
    }
}

TEST(HostileModelFile, DepthInsideStringsIsNotNesting)
{
    json model = linearFile(linearConfig(), {0.1, 0.2, 0.3, 0.4});
    model["metadata"] = {{"note", std::string(1000, '[') + "\"\\\"{"}};
    TempModelFile file(model);
    nam::ModelData data;
    EXPECT_NE(nam::createModelFromFile(file.path(), data), nullptr);
}

// Each value of a parsed document costs tens of bytes however short its text ("{}," is three), so
// a file may hold only so many outside its weights; and the parsers of models that contain models
// keep copies of their config, so the weights of nested models count once per copy. Both budgets
// follow the file's size, so a small file cannot take more memory than a large one may. A file
// past either is refused while it is read.
TEST(HostileModelFile, FilesThatWouldTakeTooMuchMemoryAreRefusedAtOnce)
{
    const auto listOf = [&](const std::string& value, size_t count)
    {
        std::string list = "[";
        for (size_t i = 0; i < count; ++i)
        {
            list += value;
            list += ',';
        }
        list.back() = ']';
        return list;
    };
    const auto budget = (size_t) nam::limits::kMaxValuesOutsideWeights;
    const std::string objects = listOf("{}", budget + 1);
    const std::string zeros = listOf("0", budget + 1);
    const std::string version = R"("version":"0.5.0","architecture":"Linear",)";
    const std::string config = R"("config":{"receptive_field":4,"bias":false)";
    const std::string weights = R"("weights":[0.1,0.2,0.3,0.4])";
    const auto tooManyValues = [](const std::string& text)
    {
        return "Model file holds more than " +
               std::to_string(nam::limits::maxValuesOutsideWeights((std::int64_t) text.size())) +
               " values outside its weights.";
    };
    const auto tooManyCopies = [](const std::string& text)
    {
        return "Model file holds too many weights in nested models: more than " +
               std::to_string(nam::limits::maxWeightCopies((std::int64_t) text.size())) +
               ", counting those of a model nested n levels deep 1 + 2n times.";
    };

    // Seven containers, one inside the other, around a Linear model: its weights may be held
    // 1 + 2 * 7 times.
    const auto nestedSevenDeep = [&](size_t count)
    {
        std::string nested;
        for (int level = 0; level < 7; ++level)
            nested += R"({"version":"0.5.0","architecture":"SlimmableContainer","weights":[],)"
                      R"("config":{"submodels":[{"max_value":1,"model":)";
        nested += "{" + version + config + R"(},"weights":)" + listOf("0", count) + "}";
        for (int level = 0; level < 7; ++level)
            nested += "}]}}";
        return nested;
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool tooManyValues; // else too many weight copies
    };
    const Case cases[] = {
        {"empty objects in metadata",
         "{" + version + config + "}," + weights + R"(,"metadata":{"junk":)" + objects + "}}", true},
        {"empty objects in config", "{" + version + config + R"(,"junk":)" + objects + "}," + weights + "}", true},
        {"empty objects under an unknown key", "{" + version + config + "}," + weights + R"(,"junk":)" + objects + "}",
         true},
        {"numbers under another key than weights",
         "{" + version + config + "}," + weights + R"(,"metadata":{"curve":)" + zeros + "}}", true},
        {"weights that turn out to hold an object",
         "{" + version + config + R"(},"weights":)" + zeros.substr(0, zeros.size() - 1) + ",{}]}", true},
        {"weights of a model nested seven deep", nestedSevenDeep((size_t) (nam::limits::kMaxWeightCopies / 15 + 1)),
         false},
        {"the rest of the file is never read", "{" + version + config + "}," + weights + R"(,"junk":)" + objects + ",",
         true},
        // Under the fixed budgets, but more than a file of their size may hold.
        {"a small file of empty objects",
         "{" + version + config + "}," + weights + R"(,"metadata":{"junk":)" + listOf("{}", 20000) + "}}", true},
        {"a small file of weights nested seven deep", nestedSevenDeep(100000), false},
    };
    for (const auto& c : cases)
    {
        const auto expected = c.tooManyValues ? tooManyValues(c.text) : tooManyCopies(c.text);
        // The load runs on a thread of its own, so that a load that never ends fails the test.
        auto outcome = std::make_shared<std::promise<std::string>>();
        auto message = outcome->get_future();
        std::thread(
            [text = c.text, outcome]
            {
                TempModelFile file(text);
                outcome->set_value(refuse(file.path()));
            })
            .detach();
        ASSERT_EQ(message.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
        EXPECT_EQ(message.get(), expected) << c.name;
    }
}

TEST(HostileModelFile, OversizedFileIsRefusedBeforeParsing)
{
    TempModelFile file(std::string("{}"));
    std::filesystem::resize_file(file.path(), (std::uintmax_t) nam::limits::kMaxModelFileBytes + 1); // sparse
    nam::ModelData data;
    try
    {
        nam::createModelFromFile(file.path(), data);
        FAIL() << "loaded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Model file is larger than 67108864 bytes.");
    }
}

// The json library's syntax errors quote the last token read whole: a file holding a string or
// a number of megabytes would make a message (a status line, a line on stderr) of megabytes. The
// token is quoted as the loader quotes any text from a file; the rest of the library's text, and
// its exception type, stay as they are.
TEST(HostileModelFile, SyntaxErrorsQuoteABoundedPrefixOfTheLastToken)
{
    const std::string head = R"({"version":"0.5.0","architecture":"Linear","metadata":{"note":)";
    // 1 MiB: far beyond the bound, and quick under the sanitizers (the orvel-render check in
    // tools/render/BoundedMessagesCheck.cmake tries 8 MiB on the program as shipped).
    const std::string huge(1u << 20, 'a');
    const std::string accented = []
    {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "\xc3\xa9"; // e acute, two bytes: a cut after an odd number of bytes splits one
        return text;
    }();

    struct Case
    {
        const char* name;
        std::string text;
        std::string start, quote; // the message's start, then what it quotes of the token
    };
    const std::string syntax = "[json.exception.parse_error.101] parse error at line 1, column ";
    const Case cases[] = {
        {"a 1 MiB string ended by a control character", head + "\"" + huge + "\x01\"}}", syntax,
         "last read: '\"" + std::string(127, 'a') + "...'"},
        {"a 1 MiB number", head + std::string(1u << 20, '1') + "}}",
         "[json.exception.out_of_range.406] number overflow parsing '", std::string(128, '1') + "...'"},
        {"a number without a digit after its point", head + std::string(100000, '1') + ".}}", syntax,
         "last read: '" + std::string(128, '1') + "...'"},
        {"a string of two-byte characters ended by a control character", head + "\"" + accented + "\x01\"}}", syntax,
         "\"" + accented.substr(0, 126) + "...'"},
    };
    for (const auto& c : cases)
    {
        TempModelFile file(c.text);
        nam::ModelData data;
        try
        {
            nam::createModelFromFile(file.path(), data);
            ADD_FAILURE() << c.name << ": loaded";
        }
        catch (const json::exception& e)
        {
            const std::string message = e.what();
            EXPECT_LT(message.size(), 400u) << c.name << ": " << message.substr(0, 400);
            EXPECT_EQ(message.substr(0, c.start.size()), c.start) << c.name << ": " << message.substr(0, 400);
            EXPECT_NE(message.find(c.quote), std::string::npos) << c.name << ": " << message.substr(0, 400);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << c.name << ": not the library's error: " << std::string(e.what()).substr(0, 400);
        }
    }

    // A short token is quoted whole: the text is the library's own, to the byte.
    for (const std::string& text : {head + "\"abc\x01\"}}", head + "1e999}}", std::string("{\"a\": tru}")})
    {
        std::string expected;
        try
        {
            const auto parsed = json::parse(text);
            ADD_FAILURE() << "parsed: " << parsed.dump();
        }
        catch (const json::exception& e)
        {
            expected = e.what();
        }
        ASSERT_FALSE(expected.empty()) << text;
        TempModelFile file(text);
        EXPECT_EQ(refuse(file.path()), expected);
    }
}

// A model file's strings reach the player only through messages that quote them. The engine keeps
// no check of its own: the json library refuses every string that is not well-formed UTF-8, as
// bytes or as escapes (overlong forms, surrogates, beyond U+10FFFF, sequences cut short). It does
// accept the escape of NUL, which ends a message's C string wherever it stands.
TEST(HostileModelFile, StringsAreWellFormedUtf8OrTheFileIsRefused)
{
    const auto withNote = [](const std::string& note)
    {
        return R"({"version":"0.5.0","architecture":"Linear","config":{"receptive_field":1,"bias":false},)"
               R"("metadata":{"note":")" +
               note + R"("},"weights":[1.0]})";
    };
    const char* const refused[]{"\xc0\xbc",     "\xc1\x81",       "\xe0\x80\xaf",     "\xf0\x80\x80\x80",
                                "\xed\xa0\x80", "\xed\xbf\xbf",   "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                                "\xff",         "\x80",           "\xe2\x9c",         "\\ud800",
                                "\\udfff",      "\\ud800\\u0041", "\\udc00\\ud800"};
    for (const char* note : refused)
    {
        nam::ModelData data;
        EXPECT_THROW(nam::readModelDataFromText(withNote(note), data), json::parse_error) << note;
    }

    const std::pair<const char*, std::string> accepted[]{
        {"\xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xb8", "\xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xb8"},
        {"\\ud83c\\udfb8", "\xf0\x9f\x8e\xb8"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a\\u0000b", std::string("a\0b", 3)},
    };
    for (const auto& [note, expected] : accepted)
    {
        nam::ModelData data;
        ASSERT_NO_THROW(nam::readModelDataFromText(withNote(note), data)) << note;
        EXPECT_EQ(data.metadata.at("note").get<std::string>(), expected) << note;
    }
}

TEST(ModelLimits, CheckedArithmeticThrowsOnOverflow)
{
    using nam::limits::checkedAdd;
    using nam::limits::checkedMul;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(checkedMul(1 << 20, 1 << 20), std::int64_t{1} << 40);
    EXPECT_EQ(checkedMul(-3, max / 3), -(max / 3) * 3);
    EXPECT_EQ(checkedAdd(max - 1, 1), max);
    EXPECT_EQ(checkedAdd(min, 0), min);
    EXPECT_THROW(checkedMul(max / 2 + 1, 2), std::overflow_error);
    EXPECT_THROW(checkedMul(min, -1), std::overflow_error);
    EXPECT_THROW(checkedMul(-2, max), std::overflow_error);
    EXPECT_THROW(checkedAdd(max, 1), std::overflow_error);
    EXPECT_THROW(checkedAdd(min, -1), std::overflow_error);
}
