// Every instruction-set variant of the hot kernels against double-precision references, on
// shapes that reach every register block and every tail. The whole engine suite also runs once
// per variant (ORVEL_KERNELS, see KernelVariantEnvironment.cpp), so the model references cover
// each variant too.
#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "kernels/KernelDispatch.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
using nam::kernels::Variant;

class KernelVariants : public ::testing::TestWithParam<Variant>
{
protected:
    void SetUp() override
    {
        previous = nam::kernels::activeVariant();
        if (!nam::kernels::useVariant(GetParam()))
            GTEST_SKIP() << nam::kernels::variantName(GetParam()) << " is not built or this CPU cannot run it";
        ASSERT_EQ(nam::kernels::activeVariant(), GetParam());
    }
    void TearDown() override { nam::kernels::useVariant(previous); }

    const nam::kernels::KernelTable& k() const { return nam::kernels::active(); }

    Variant previous = Variant::baseline;
};

std::string nameOf(const ::testing::TestParamInfo<Variant>& info)
{
    std::string s = nam::kernels::variantName(info.param);
    for (auto& ch : s)
        if (ch == '-')
            ch = '_';
    return s;
}

// A dense sweep plus the values where approximations break: tiny, huge, the clamps, infinities.
std::vector<float> activationInputs()
{
    std::vector<float> x;
    for (double v = -100.0; v <= 100.0; v += 1.0 / 512.0)
        x.push_back((float) v);
    for (float v : {1e-8f, -1e-8f, 1e-30f, 0.0f, -0.0f, 7.9988117f, -7.9988117f, 8.3f, -8.3f, 8.3000011f, 87.3f, -87.3f, 88.3f, -88.3f, 1e30f,
                    -1e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
        x.push_back(v);
    x.push_back(0.5f); // an odd count: the partial vector at the end goes through the tail
    return x;
}

TEST_P(KernelVariants, TanhStaysWithinItsErrorBoundAndInsideMinusOneToOne)
{
    auto x = activationInputs();
    auto y = x;
    k().tanhInPlace(y.data(), (long) y.size());
    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        worst = std::max(worst, std::abs((double) y[i] - std::tanh((double) x[i])));
        ASSERT_LE(std::abs(y[i]), 1.0f) << x[i];
    }
    EXPECT_LT(worst, 5e-7);
}

// Small values keep their relative precision (a WaveNet's quiet passages live there), and the
// function stays exactly odd, zero's sign included.
TEST_P(KernelVariants, TanhIsOddAndRelativelyExactNearZero)
{
    std::vector<float> x;
    for (float v = 1e-30f; v < 0.25f; v *= 1.37f)
        x.push_back(v);
    std::vector<float> y = x, negated = x;
    for (float& v : negated)
        v = -v;
    negated.push_back(-0.0f);
    k().tanhInPlace(y.data(), (long) y.size());
    k().tanhInPlace(negated.data(), (long) negated.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double exact = std::tanh((double) x[i]);
        EXPECT_LT(std::abs(y[i] - exact) / exact, 4e-7) << x[i];
        EXPECT_EQ(negated[i], -y[i]) << x[i];
    }
    EXPECT_TRUE(negated.back() == 0.0f && std::signbit(negated.back()));
}

TEST_P(KernelVariants, SigmoidIsWithinAFewUlp)
{
    auto x = activationInputs();
    auto y = x;
    k().sigmoidInPlace(y.data(), (long) y.size());
    double worstUlps = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double exact = 1.0 / (1.0 + std::exp(-(double) x[i]));
        if (exact < 1e-37) // where the clamped exponent stops; the true value is near zero anyway
        {
            EXPECT_LT(y[i], 1e-37f) << x[i];
            continue;
        }
        const double ulp = std::nextafter((float) exact, 2.0f) - (float) exact;
        worstUlps = std::max(worstUlps, std::abs((double) y[i] - exact) / ulp);
    }
    EXPECT_LT(worstUlps, 4.0);
}

TEST_P(KernelVariants, ActivationsKeepNaN)
{
    float v[] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, std::numeric_limits<float>::quiet_NaN()};
    float w[] = {v[0], v[1], v[2]};
    k().tanhInPlace(v, 3);
    k().sigmoidInPlace(w, 3);
    EXPECT_TRUE(std::isnan(v[0]) && std::isnan(v[2]) && std::isnan(w[0]) && std::isnan(w[2]));
}

// y = bias + addend + W [x0; x1] (+ tanh, + accumulate) against doubles, for row counts that fill
// whole blocks of 16 and 8 and ones that end in a partial vector (fewer than 8 rows included),
// and every frame count up to past two of the widest register blocks.
TEST_P(KernelVariants, ProductsMatchDoubleReference)
{
    struct Row
    {
        int rows;
        bool bias, addend, tanh, accumulate;
    };
    const Row cases[] = {
        {16, true, false, false, false}, {16, true, true, true, true},  {16, false, true, false, true},
        {8, true, false, true, false},   {8, false, true, false, true}, {8, true, true, true, true},
        {1, true, true, true, true},     {3, false, false, false, false}, {7, true, false, true, true},
        {12, true, true, false, true},   {24, true, false, true, false}, {40, false, true, true, true},
        {69, true, true, true, true},
    };
    const int sourceRows[] = {16, 3}; // a shifted history view and a narrow condition input
    const long strides[] = {19, 5};   // strides above the row counts, as history views have
    const int maxFrames = 29;
    for (const auto& c : cases)
    {
        const int inner = sourceRows[0] + sourceRows[1];
        const auto w = orvel::test::randomValues((size_t) (c.rows * inner), 11, 0.4f);
        const auto b = orvel::test::randomValues((size_t) c.rows, 12);
        const auto x0 = orvel::test::randomValues((size_t) (strides[0] * maxFrames), 13);
        const auto x1 = orvel::test::randomValues((size_t) (strides[1] * maxFrames), 14);
        // Output and addend columns with gaps beyond the rows, which stay untouched.
        const long ldy = c.rows + 4, lda = c.rows + 5;
        const auto a = orvel::test::randomValues((size_t) (lda * maxFrames), 15);
        const auto h0 = orvel::test::randomValues((size_t) (c.rows * maxFrames), 16);
        for (int n = 1; n <= maxFrames; ++n)
        {
            const nam::kernels::Source sources[] = {{x0.data(), strides[0], sourceRows[0]},
                                                    {x1.data(), strides[1], sourceRows[1]}};
            std::vector<float> y((size_t) (ldy * n), 7.0f), h = h0;
            nam::kernels::Epilogue ep;
            ep.tanh = c.tanh;
            ep.accumulate = c.accumulate ? h.data() : nullptr;
            ep.ldAccumulate = c.rows;
            ASSERT_TRUE(k().multiplySources(y.data(), ldy, c.rows, w.data(), sources, 2, n,
                                            c.bias ? b.data() : nullptr, c.addend ? a.data() : nullptr, lda, ep));
            double worst = 0.0;
            for (int t = 0; t < n; ++t)
                for (int r = 0; r < c.rows; ++r)
                {
                    double e = (c.bias ? b[(size_t) r] : 0.0) + (c.addend ? a[(size_t) (t * lda + r)] : 0.0);
                    for (int s = 0, col = 0; s < 2; ++s)
                        for (int i = 0; i < sourceRows[s]; ++i, ++col)
                            e += (double) w[(size_t) (col * c.rows + r)] *
                                 (s == 0 ? x0[(size_t) (t * strides[0] + i)] : x1[(size_t) (t * strides[1] + i)]);
                    if (c.tanh)
                        e = std::tanh(e);
                    worst = std::max(worst, std::abs(y[(size_t) (t * ldy + r)] - e));
                    if (c.accumulate)
                        worst = std::max(worst,
                                         std::abs(h[(size_t) (t * c.rows + r)] - (h0[(size_t) (t * c.rows + r)] + e)));
                }
            for (int t = 0; t < n; ++t) // the gap between columns is never written
                for (int r = c.rows; r < ldy; ++r)
                    ASSERT_EQ(y[(size_t) (t * ldy + r)], 7.0f);
            EXPECT_LT(worst, 2e-5) << c.rows << " rows, " << n << " frames";
        }
    }
}

// One LSTM step on a packed layer against the gate equations in doubles, for hidden sizes that
// fill whole vectors and ones that leave padding.
// The resampler's window product, at every misalignment of both operands.
TEST_P(KernelVariants, Dot32MatchesDoublePrecision)
{
    const auto a = orvel::test::randomValues(64, 5, 1.0f), b = orvel::test::randomValues(64, 6, 1.0f);
    for (int offsetA = 0; offsetA < 16; ++offsetA)
        for (int offsetB : {0, 1, 3, 7, 16})
        {
            double exact = 0.0, magnitude = 0.0;
            for (int j = 0; j < 32; ++j)
            {
                exact += (double) a[(size_t) (offsetA + j)] * b[(size_t) (offsetB + j)];
                magnitude += std::abs((double) a[(size_t) (offsetA + j)] * b[(size_t) (offsetB + j)]);
            }
            EXPECT_NEAR(k().dot32(a.data() + offsetA, b.data() + offsetB), exact, 1e-6 * magnitude)
                << offsetA << " " << offsetB;
        }
}

TEST_P(KernelVariants, LstmStepMatchesTheGateEquations)
{
    const int I = 3;
    for (int H : {1, 5, 8, 16, 24, 32, 40})
    {
        const int Hp = (H + 7) / 8 * 8, rows = 4 * Hp, cols = I + Hp;
        std::vector<float> gates((size_t) (rows * cols), 0.0f), bias((size_t) rows, 0.0f);
        const auto wv = orvel::test::randomValues((size_t) (rows * cols), (unsigned) H, 0.5f);
        for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
            for (int u = 0; u < H; ++u)
            {
                bias[(size_t) (blockIndex * Hp + u)] = wv[(size_t) (blockIndex * Hp + u)];
                for (int col = 0; col < I + H; ++col)
                    gates[(size_t) (col * rows + blockIndex * Hp + u)] =
                        wv[(size_t) (col * rows + blockIndex * Hp + u)];
            }
        std::vector<float> z((size_t) cols, 0.0f), cell((size_t) Hp, 0.0f), pre((size_t) rows);
        const auto init = orvel::test::randomValues((size_t) (I + 2 * H), 99, 2.0f);
        for (int i = 0; i < I + H; ++i)
            z[(size_t) i] = init[(size_t) i];
        for (int u = 0; u < H; ++u)
            cell[(size_t) u] = init[(size_t) (I + H + u)];
        const auto z0 = z;
        const auto c0 = cell;

        const nam::kernels::LstmLayer layer{gates.data(), bias.data(), z.data(), cell.data(), pre.data(), I, Hp};
        {
            orvel::test::ScopedAllocationCounter counter;
            k().lstmStep(layer);
            EXPECT_EQ(counter.allocations(), 0);
        }

        auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        double worst = 0.0;
        for (int u = 0; u < Hp; ++u)
        {
            double g[4];
            for (int blockIndex = 0; blockIndex < 4; ++blockIndex)
            {
                g[blockIndex] = bias[(size_t) (blockIndex * Hp + u)];
                for (int col = 0; col < cols; ++col)
                    g[blockIndex] += (double) gates[(size_t) (col * rows + blockIndex * Hp + u)] * z0[(size_t) col];
            }
            const double c1 = sig(g[0]) * std::tanh(g[3]) + sig(g[1]) * c0[(size_t) u];
            const double h1 = sig(g[2]) * std::tanh(c1);
            worst = std::max({worst, std::abs(cell[(size_t) u] - c1), std::abs(z[(size_t) (I + u)] - h1)});
            if (u >= H) // padding stays zero
            {
                ASSERT_TRUE(cell[(size_t) u] == 0.0f && z[(size_t) (I + u)] == 0.0f) << "H " << H << " lane " << u;
            }
        }
        EXPECT_LT(worst, 2e-6) << "hidden " << H;
        for (int i = 0; i < I; ++i)
            EXPECT_EQ(z[(size_t) i], z0[(size_t) i]);
    }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, KernelVariants, ::testing::ValuesIn(nam::kernels::kAllVariants), nameOf);

TEST(KernelDispatch, ChoosesTheBestSupportedVariantAndRefusesUnsupportedOnes)
{
    EXPECT_TRUE(nam::kernels::isSupported(Variant::baseline));
    const Variant best = nam::kernels::bestSupportedVariant();
    EXPECT_TRUE(nam::kernels::isSupported(best));
    for (Variant v : nam::kernels::kAllVariants)
    {
        if ((int) v > (int) best)
        {
            EXPECT_FALSE(nam::kernels::isSupported(v)) << nam::kernels::variantName(v);
        }
    }
    const Variant before = nam::kernels::activeVariant();
    for (Variant v : nam::kernels::kAllVariants)
        if (!nam::kernels::isSupported(v))
        {
            EXPECT_FALSE(nam::kernels::useVariant(v));
            EXPECT_EQ(nam::kernels::activeVariant(), before);
        }
}

} // namespace
