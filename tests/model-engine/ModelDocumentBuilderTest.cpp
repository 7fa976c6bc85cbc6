/*
 * Checks that ModelDocumentBuilder::parse yields the same JSON that nlohmann's parser gives,
 * except that qualifying "weights" lists are stored as binary values, and that it enforces two
 * limits: one on values outside the weights and one on weight copies. The helper unpacked turns
 * every binary value back into an array, so a built document can be compared directly with
 * json::parse of the same text. The helper errorOf runs parse under the given limits and returns
 * the message it throws.
 */
#include "core/ModelDocumentBuilder.h"

#include "ModelTestHelpers.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using nam::ModelDocumentBuilder;
using nlohmann::json;

namespace
{
// The document with every packed weight list turned back into an ordinary array.
json unpacked(json value)
{
    // Binary values are the packed weight lists, and unpackWeights restores each one as a plain
    // numeric array.
    if (value.is_binary())
        return ModelDocumentBuilder::unpackWeights(value);
    // Recurses into objects and arrays alike, moving each element out and back so the subtree is
    // not copied.
    if (value.is_structured())
        for (auto& element : value)
            element = unpacked(std::move(element));
    return value;
}

std::string errorOf(const std::string& text, ModelDocumentBuilder::Limits limits)
{
    return orvel::test::errorOf([&] { ModelDocumentBuilder::parse(text, limits); });
}
} // namespace

TEST(ModelDocumentBuilder, BuildsTheLibrarysDocumentWithWeightListsPacked)
{
    struct Case
    {
        const char* text;
        int packedLists;
    };
    // Only a "weights" key holding an array of plain numbers counts as packed: three lists in the
    // submodel case, including the empty one. Lists holding a string, nested arrays, an object, or
    // the 64-bit extremes and 1e300 stay ordinary arrays.
    const Case cases[] = {
        {R"({"version":"0.5.0","config":{"a":[1,-2,3.5e2,{"b":null}],"c":true},"weights":[0.5,-2,3,1e3]})", 1},
        {R"({"s":"quote \" and \\ and \u00e9","empty":{},"list":[],"deep":[[[{"x":[[]]}]]]})", 0},
        {R"({"a":1,"a":{"b":2},"weights":[1],"weights":[2,4]})", 1},
        {R"({"config":{"submodels":[{"model":{"weights":[1,2]}},{"model":{"weights":[]}}]},"weights":[]})", 3},
        {R"({"weights":[1,"x",3],"other":{"weights":[[1],[2]]},"w":{"weights":{"a":[1]}}})", 0},
        {R"(["weights",[1,2],{"weights":7}])", 0},
        {R"({"weights":[1,18446744073709551615,-9223372036854775808,1e300]})", 0},
        {R"(42)", 0},
    };
    for (const auto& c : cases)
    {
        // Limits of 1000 and 1000 are far above what any case needs, so every case here parses.
        const json document = ModelDocumentBuilder::parse(c.text, {1000, 1000});
        int packed = 0;
        std::function<void(const json&)> countPacked = [&](const json& v)
        {
            packed += v.is_binary() ? 1 : 0;
            if (v.is_structured())
                for (const auto& element : v)
                    countPacked(element);
        };
        countPacked(document);
        EXPECT_EQ(packed, c.packedLists) << c.text;
        // Equality with json::parse also covers duplicate keys, where the later value wins in
        // both.
        EXPECT_EQ(unpacked(document), json::parse(c.text)) << c.text;
    }
}

TEST(ModelDocumentBuilder, CountsValuesAndWeightCopiesAgainstItsLimits)
{
    const std::string tooManyValues = "Model file holds more than 5 values outside its weights.";
    const std::string tooManyCopies = "Model file holds too many weights in nested models: more than 10, counting "
                                      "those of a model nested n levels deep 1 + 2n times.";
    struct Case
    {
        const char* text;
        std::string error; // empty: parsed
    };
    // Under limits {5, 10} the root counts as a value: {"a":[1,2,3]} holds five values and passes,
    // while one more element fails. A list with {} is not packed, so its own values count:
    // [1,2,{}] makes five in all. The error cases match weights nested n configs deep counting 1 +
    // 2n times: 3 weights one level down count 9, 4 count 12, and 3 two levels down count 15. The
    // last case fails on the limit before its broken syntax is reached.
    const Case cases[] = {
        {R"({"a":[1,2,3]})", ""},
        {R"({"a":[1,2,3,4]})", tooManyValues},
        {R"({"a":[{},{}],"b":{"c":null}})", tooManyValues},
        {R"({"weights":[1,2,3,4,5,6,7,8,9,10],"a":[1,2]})", ""},
        {R"({"weights":[1,2,3,4,5,6,7,8,9,10,11]})", tooManyCopies},
        {R"({"config":{"weights":[1,2,3]}})", ""},
        {R"({"config":{"weights":[1,2,3,4]}})", tooManyCopies},
        {R"({"config":{"m":{"config":{"weights":[1,2,3]}}}})", tooManyCopies},
        {R"({"config":{"config":{"weights":[1]}},"weights":[1,2,3,4,5]})", ""},
        {R"({"weights":[1,2,3,4,{}]})", tooManyValues},
        {R"({"weights":[1,2,{}]})", ""},
        {R"({"a":[{},{},{},{},{},{}] oops)", tooManyValues},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text, {5, 10}), c.error.empty() ? "(no exception)" : c.error) << c.text;
}
