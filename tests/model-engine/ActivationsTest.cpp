/*
 * Checks the activation functions and their JSON config parser against hand-computed tables.
 * Single values go through applyOne, which parses a config text, builds the activation with
 * createActivation and applies it in place to one float. The other tests drive the pointer, block
 * and matrix forms of apply directly. Parser tests compare exact exception texts and defaults.
 * Registry tests compare shared pointers to tell a shared instance from a fresh one, and
 * allocation is counted around the apply calls only.
 */
#include "AllocationCounter.h"
#include "activations/Activation.h"
#include "activations/ActivationConfig.h"
#include "activations/ActivationPReLU.h"
#include "activations/ActivationRegistry.h"
#include "activations/ActivationTanh.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using nam::activations::createActivation;
using nam::activations::parseActivationConfig;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
// Used both as an input and, in the expected column, as the flag that selects the isnan check.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a fresh activation on every call, so the cases share no state; x is the by-value copy,
// overwritten by apply with a count of 1.
float applyOne(const char* config, float x)
{
    auto activation = createActivation(parseActivationConfig(nlohmann::json::parse(config)));
    activation->apply(&x, 1);
    return x;
}

// One row of kValueCases; ValueTable picks the comparison from expected and tolerance.
struct ValueCase
{
    const char* config; // JSON text of the activation
    float input;
    float expected;  // NaN: expect NaN
    float tolerance; // 0: equal within 4 ulp
};

// One row per (activation, input): the functions, their parameters and their NaN/infinity
// behaviour. Expected values are the formulas evaluated by hand in float.
const ValueCase kValueCases[] = {
    {R"("Tanh")", 0.0f, 0.0f, 0},
    {R"("Tanh")", 0.5f, 0.46211716f, 2e-6f},
    {R"("Tanh")", -2.0f, -0.96402758f, 2e-6f},
    {R"("Tanh")", 20.0f, 1.0f, 0},
    {R"("Tanh")", -kInf, -1.0f, 0},
    {R"("Tanh")", kNaN, kNaN, 0},
    {R"("Hardtanh")", -3.0f, -1.0f, 0},
    {R"("Hardtanh")", 0.5f, 0.5f, 0},
    {R"("Hardtanh")", kInf, 1.0f, 0},
    {R"("Hardtanh")", kNaN, kNaN, 0},
    {R"("Fasttanh")", 0.0f, 0.0f, 0},
    {R"("Fasttanh")", 0.5f, 0.4617346f, 0},
    {R"("Fasttanh")", 1.0f, 0.7618435f, 0},
    {R"("Fasttanh")", -1.0f, -0.7618435f, 0},
    {R"("Fasttanh")", 3.0f, 0.99510837f, 0},
    {R"("Fasttanh")", 10.0f, 1.00033f, 1e-5f},
    {R"("ReLU")", 2.0f, 2.0f, 0},
    {R"("ReLU")", -2.0f, 0.0f, 0},
    {R"("ReLU")", kNaN, 0.0f, 0},
    {R"("LeakyReLU")", -2.0f, -0.02f, 0},
    {R"("LeakyReLU")", 3.0f, 3.0f, 0},
    {R"({"type": "LeakyReLU"})", -2.0f, -0.02f, 0},
    {R"({"type": "LeakyReLU", "negative_slope": 0.3})", -2.0f, -0.6f, 0},
    {R"({"type": "LeakyReLU", "negative_slope": 0.3})", kNaN, kNaN, 0},
    {R"("PReLU")", -1.0f, -0.01f, 0},
    {R"({"type": "PReLU", "negative_slope": 0.2})", -1.0f, -0.2f, 0},
    {R"({"type": "PReLU", "negative_slope": 0.2})", 1.5f, 1.5f, 0},
    {R"("Sigmoid")", 0.0f, 0.5f, 0},
    {R"("Sigmoid")", 2.0f, 0.88079708f, 0},
    {R"("Sigmoid")", -kInf, 0.0f, 1e-38f}, // the vector form's exponent stops at the smallest normal
    {R"("Sigmoid")", kInf, 1.0f, 0},
    {R"("Sigmoid")", kNaN, kNaN, 0},
    {R"("SiLU")", 1.0f, 0.7310586f, 0},
    {R"("SiLU")", -1.0f, -0.26894143f, 0},
    {R"("SiLU")", kInf, kInf, 0},
    {R"("SiLU")", -kInf, kNaN, 0}, // -inf x 0, as the formula gives
    {R"("Hardswish")", -1.0f, -0.33333334f, 0},
    {R"("Hardswish")", 1.0f, 0.6666667f, 0},
    {R"("Hardswish")", 4.0f, 4.0f, 0},
    {R"("Hardswish")", kNaN, kNaN, 0},
    {R"("LeakyHardtanh")", -3.0f, -1.02f, 0},
    {R"("LeakyHardtanh")", 3.0f, 1.02f, 0},
    {R"("LeakyHardTanh")", 0.5f, 0.5f, 0},
    {R"({"type": "LeakyHardTanh", "min_val": -2, "max_val": 0.5, "min_slope": 0.1, "max_slope": 0.5})", -4.0f, -2.2f,
     0},
    {R"({"type": "LeakyHardTanh", "min_val": -2, "max_val": 0.5, "min_slope": 0.1, "max_slope": 0.5})", 1.5f, 1.0f, 0},
    {R"("Softsign")", 1.0f, 0.5f, 0},
    {R"("Softsign")", -3.0f, -0.75f, 0},
    {R"("Softsign")", kInf, kNaN, 0}, // inf / inf, as the formula gives
};
} // namespace

// Worked rows: LeakyHardtanh defaults to bounds -1 and 1 with slope 0.01, so -3 gives -1 +
// 0.01·(-3 + 1) = -1.02; with min -2 and min slope 0.1, -4 gives -2 + 0.1·(-2) = -2.2. Hardswish
// at -1 is -1·2/6. ReLU maps NaN to 0 while LeakyReLU keeps NaN, and Fasttanh may exceed 1
// (1.00033 at 10).
TEST(Activations, ValueTable)
{
    for (const auto& c : kValueCases)
    {
        // Each row runs on its own, and any failure is labelled with its config text and input.
        SCOPED_TRACE(std::string(c.config) + " at " + std::to_string(c.input));
        const float y = applyOne(c.config, c.input);
        // NaN is tested first because NaN compares unequal to everything, the expected NaN
        // included; only then does a positive tolerance pick EXPECT_NEAR.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(y)) << y;
        else if (c.tolerance > 0)
            EXPECT_NEAR(y, c.expected, c.tolerance);
        else
            EXPECT_FLOAT_EQ(y, c.expected);
    }
}

TEST(Activations, HardswishKeepsTheSignOfZero)
{
    // At -4 the formula gives -4·0/6, a negative zero; EXPECT_EQ accepts either zero, so signbit
    // is what tells them apart.
    const float y = applyOne(R"("Hardswish")", -4.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_TRUE(std::signbit(y));
}

// The vectorised tanh replaces std::tanh: its error bound holds over the whole useful range,
// for every value of long runs (vector body and scalar tail alike).
TEST(Activations, TanhStaysWithinItsStatedErrorBound)
{
    std::vector<float> x;
    // Steps of 1/4096 are exact in double, so the loop reaches 12.0 itself: 24·4096 + 1 = 98305
    // points, 98311 with the extras, an odd length that leaves a scalar tail for any vector width
    // above 1.
    for (double v = -12.0; v <= 12.0; v += 1.0 / 4096.0)
        x.push_back((float) v);
    // Tiny values exercise the small-argument path; the huge ones, up to float's maximum, must
    // saturate, since a NaN would fail the bound on |y|.
    for (float v : {1e-8f, -1e-8f, 1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::max()})
        x.push_back(v);
    std::vector<float> y = x;
    nam::activations::getActivation("Tanh")->apply(y.data(), (long) y.size());
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The reference is std::tanh in double, so worst measures the float result's error alone;
        // ASSERT_LE stops at the first value outside [-1, 1].
        worst = std::max(worst, std::abs((double) y[i] - std::tanh((double) x[i])));
        ASSERT_LE(std::abs(y[i]), 1.0f) << x[i];
    }
    EXPECT_LT(worst, nam::activations::ActivationTanh::kMaxError);
}

TEST(Activations, BlockFormTouchesOnlyItsColumns)
{
    Eigen::MatrixXf m = Eigen::MatrixXf::Constant(3, 5, -2.0f);
    // Only the first two columns are passed; the other three must keep -2, so the block form must
    // not write past its block.
    nam::activations::getActivation("ReLU")->apply(m.leftCols(2));
    EXPECT_TRUE((m.leftCols(2).array() == 0.0f).all());
    EXPECT_TRUE((m.rightCols(3).array() == -2.0f).all());
}

TEST(Activations, PReLUSlopePerChannelInBlockAndMatrixForms)
{
    // Slopes go per row: row 0 takes 0.1 and row 1 takes 0.2.
    auto prelu = createActivation(
        parseActivationConfig(nlohmann::json::parse(R"({"type": "PReLU", "negative_slopes": [0.1, 0.2]})")));
    Eigen::MatrixXf a = Eigen::MatrixXf::Constant(2, 3, -1.0f);
    Eigen::MatrixXf b = a;
    prelu->apply(a.leftCols(3));
    prelu->apply(b);
    Eigen::MatrixXf expected(2, 3);
    // Eigen's comma initialiser fills row by row, so this is row 0 at -0.1 and row 1 at -0.2; the
    // three-column block and the whole matrix must agree.
    expected << -0.1f, -0.1f, -0.1f, -0.2f, -0.2f, -0.2f;
    EXPECT_TRUE(a.isApprox(expected));
    EXPECT_TRUE(b.isApprox(expected));

    // A single slope serves every row of a wider matrix in both forms.
    auto single = createActivation(parseActivationConfig(
        nlohmann::json::parse(R"({"type": "PReLU", "negative_slope": 0.2, "negative_slopes": [0.5, 0.7]})")));
    // With both keys the single slope wins, so a 3-row matrix, one row more than the list, still
    // gets -0.2 everywhere.
    Eigen::MatrixXf c = Eigen::MatrixXf::Constant(3, 2, -1.0f);
    Eigen::MatrixXf d = c;
    single->apply(c.leftCols(2));
    single->apply(d);
    EXPECT_TRUE((c.array() == -0.2f).all());
    EXPECT_TRUE((d.array() == -0.2f).all());
}

namespace
{
// type is compared with the parsed ActivationType cast to int.
struct ParseCase
{
    const char* json;
    int type;          // -1: expect a std::runtime_error with error
    const char* error; // exact text
};

// Lowercase leakyrelu is refused, yet both LeakyHardtanh spellings give 9; extra keys in an object
// are ignored; an empty per-channel slope list is refused at parse time.
const ParseCase kParseCases[] = {
    {R"("Tanh")", 0, ""},
    {R"("Hardtanh")", 1, ""},
    {R"("Fasttanh")", 2, ""},
    {R"("ReLU")", 3, ""},
    {R"("LeakyReLU")", 4, ""},
    {R"("PReLU")", 5, ""},
    {R"("Sigmoid")", 6, ""},
    {R"("SiLU")", 7, ""},
    {R"("Hardswish")", 8, ""},
    {R"("LeakyHardtanh")", 9, ""},
    {R"("LeakyHardTanh")", 9, ""},
    {R"("Softsign")", 10, ""},
    {R"({"type": "Softsign", "unused": [1, 2]})", 10, ""},
    {R"("leakyrelu")", -1, "Unknown activation type: leakyrelu"},
    {R"({"type": "Swish"})", -1, "Unknown activation type: Swish"},
    {R"(3)", -1, "Invalid activation config: expected string or object"},
    {R"(null)", -1, "Invalid activation config: expected string or object"},
    {R"(["Tanh"])", -1, "Invalid activation config: expected string or object"},
    {R"({"negative_slope": 0.1})", -1, "Activation config object has no 'type'"},
    {R"({"type": "PReLU", "negative_slopes": []})", -1, "PReLU negative_slopes must not be empty"},
};
} // namespace

TEST(ActivationConfigParser, ParseTable)
{
    for (const auto& c : kParseCases)
    {
        SCOPED_TRACE(c.json);
        const auto json = nlohmann::json::parse(c.json);
        // Accepted rows skip the try block; an exception of a type other than runtime_error
        // escapes the catch and fails the test.
        if (c.type >= 0)
        {
            EXPECT_EQ((int) parseActivationConfig(json).type, c.type);
            continue;
        }
        try
        {
            parseActivationConfig(json);
            // Reached only when a row meant to be refused was parsed without throwing.
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(ActivationConfigParser, ParametersAndDefaults)
{
    auto leaky = parseActivationConfig(nlohmann::json::parse(R"({"type": "LeakyReLU"})"));
    // The object form fills the default 0.01, while the bare string leaves negativeSlope empty.
    EXPECT_EQ(leaky.negativeSlope, 0.01f);
    EXPECT_FALSE(parseActivationConfig(nlohmann::json::parse(R"("LeakyReLU")")).negativeSlope.has_value());

    // Only max_val is given; the bounds and slopes otherwise fall back to -1 and 0.01.
    auto hard = parseActivationConfig(nlohmann::json::parse(R"({"type": "LeakyHardtanh", "max_val": 2})"));
    EXPECT_EQ(hard.minValue, -1.0f);
    EXPECT_EQ(hard.maxValue, 2.0f);
    EXPECT_EQ(hard.minSlope, 0.01f);
    EXPECT_EQ(hard.maxSlope, 0.01f);

    auto both = parseActivationConfig(
        nlohmann::json::parse(R"({"type": "PReLU", "negative_slope": 0.2, "negative_slopes": [0.1]})"));
    // With both keys the single slope is kept and the list becomes nullptr.
    EXPECT_EQ(both.negativeSlope, 0.2f);
    EXPECT_EQ(both.negativeSlopes, nullptr);

    auto many = parseActivationConfig(nlohmann::json::parse(R"({"type": "PReLU", "negative_slopes": [0.1, 0.2]})"));
    ASSERT_NE(many.negativeSlopes, nullptr);
    EXPECT_EQ(*many.negativeSlopes, (std::vector<float>{0.1f, 0.2f}));

    EXPECT_THROW(parseActivationConfig(nlohmann::json::parse(R"({"type": "LeakyReLU", "negative_slope": "x"})")),
                 nlohmann::json::type_error);
    // A non-string type is a JSON type_error, not the runtime_error raised for unknown names.
    EXPECT_THROW(parseActivationConfig(nlohmann::json::parse(R"({"type": 4})")), nlohmann::json::type_error);
    // Beyond float's range: refused rather than narrowed (undefined behaviour).
    EXPECT_THROW(parseActivationConfig(nlohmann::json::parse(R"({"type": "LeakyReLU", "negative_slope": 1e300})")),
                 std::runtime_error);
    EXPECT_THROW(parseActivationConfig(nlohmann::json::parse(R"({"type": "PReLU", "negative_slopes": [0.1, -1e300]})")),
                 std::runtime_error);

    ActivationConfig plain;
    EXPECT_EQ(plain.type, ActivationType::Sigmoid);
}

TEST(ActivationConfigParser, CreateSharesRegistryInstancesOnlyWithoutParameters)
{
    auto fromName = [](const char* json)
    { return createActivation(parseActivationConfig(nlohmann::json::parse(json))); };
    for (const char* name :
         {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "Sigmoid", "SiLU", "Hardswish", "Softsign", "LeakyReLU"})
    {
        SCOPED_TRACE(name);
        // Parameterless configs must return the very instance the registry holds; LeakyReLU
        // qualifies only as a bare string.
        EXPECT_EQ(fromName((std::string("\"") + name + "\"").c_str()), nam::activations::getActivation(name));
    }
    // LeakyHardtanh and PReLU get a new instance even from a bare name.
    EXPECT_NE(fromName(R"("LeakyHardtanh")"), nam::activations::getActivation("LeakyHardtanh"));
    EXPECT_NE(fromName(R"("PReLU")"), nam::activations::getActivation("PReLU"));
    EXPECT_NE(fromName(R"({"type": "LeakyReLU", "negative_slope": 0.3})"),
              nam::activations::getActivation("LeakyReLU"));
    // The registry has no entry under the LeakyHardTanh spelling, although the parser accepts it.
    EXPECT_EQ(nam::activations::getActivation("LeakyHardTanh"), nullptr);
    EXPECT_EQ(nam::activations::getActivation("Nope"), nullptr);

    // A hand-built empty slope list bypasses the parser's check, and createActivation then refuses
    // it with invalid_argument.
    ActivationConfig emptySlopes;
    emptySlopes.type = ActivationType::PReLU;
    emptySlopes.negativeSlopes = std::make_shared<const std::vector<float>>();
    EXPECT_THROW(createActivation(emptySlopes), std::invalid_argument);
}

TEST(Activations, ApplyAllocatesNothing)
{
    std::vector<std::shared_ptr<nam::activations::Activation>> all;
    for (const char* name : {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU", "Sigmoid", "SiLU", "Hardswish",
                             "LeakyHardtanh", "PReLU", "Softsign"})
        all.push_back(nam::activations::getActivation(name));
    Eigen::MatrixXf m = Eigen::MatrixXf::Random(16, 64);
    // The counter starts after the instances and the matrix exist, so only the apply calls are
    // counted; the 100 values cover six full 16-row columns and part of a seventh.
    orvel::test::ScopedAllocationCounter counter;
    for (auto& a : all)
    {
        a->apply(m.data(), 100);
        a->apply(m.leftCols(64));
        a->apply(m);
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}
