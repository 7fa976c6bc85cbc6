/*
 * Checks a pointwise (kernel size 1) convolution layer in its dense, grouped and depthwise forms.
 * Each form is compared with a double-precision reference read from the same flat list of weights.
 * The tests also check the grouped weight as a block-diagonal matrix, the refusal of bad shapes, a
 * refused short list and a zero-frame call that change nothing, allocation-free processing, and
 * the bounds checks of WeightCursor.
 */
#include "layers/Conv1x1.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"
#include "core/WeightCursor.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using orvel::test::randomValues;

// Double-precision reference straight from the flat list: group, row in group, column in group,
// then the bias; a depthwise layer (groups = in = out) is the same order with one-by-one groups.
Eigen::MatrixXd reference(const std::vector<float>& w, int in, int out, int groups, bool bias, const Eigen::MatrixXf& x)
{
    // The list holds, for each group, op rows of ip weights, then one bias for each output
    // channel.
    const int op = out / groups, ip = in / groups;
    Eigen::MatrixXd y = Eigen::MatrixXd::Zero(out, x.cols());
    size_t pos = 0;
    for (int g = 0; g < groups; ++g)
        for (int r = 0; r < op; ++r)
            for (int c = 0; c < ip; ++c)
            {
                const double weight = w[pos++];
                for (int t = 0; t < x.cols(); ++t)
                    y(g * op + r, t) += weight * x(g * ip + c, t);
            }
    if (bias)
        for (int r = 0; r < out; ++r)
            y.row(r).array() += (double) w[pos++];
    return y;
}

struct Shape
{
    int in, out, groups;
    bool bias;
    long weightCount;
    bool depthwise;
};

// The weight counts follow from the shapes. 4 → 6 dense with bias has 24 + 6 = 30. Two groups
// without bias have 2 × 3 × 2 = 12. 8 → 4 in 4 groups has 4 × 1 × 2 + 4 = 12. Depthwise 4 has 4 +
// 4 = 8. 16 × 16 + 16 = 272.
const Shape kShapes[] = {
    {4, 6, 1, true, 30, false}, {4, 6, 2, false, 12, false}, {8, 4, 4, true, 12, false},
    {4, 4, 4, true, 8, true},   {1, 1, 1, false, 1, true},   {16, 16, 1, true, 272, false},
};
} // namespace

TEST(Conv1x1, MatchesReferenceForDenseGroupedAndDepthwise)
{
    for (const auto& s : kShapes)
    {
        SCOPED_TRACE(std::to_string(s.in) + "->" + std::to_string(s.out) + " g" + std::to_string(s.groups));
        nam::Conv1x1 conv(s.in, s.out, s.bias, s.groups);
        EXPECT_EQ(conv.isDepthwise(), s.depthwise);
        EXPECT_EQ(conv.getWeightCount(), s.weightCount);
        const auto w = randomValues((size_t) s.weightCount, 7);
        nam::WeightCursor cursor(w);
        conv.setWeights(cursor);
        EXPECT_TRUE(cursor.atEnd());

        // The input is a strided view: the top rows of a taller matrix.
        Eigen::MatrixXf tall = Eigen::MatrixXf::Random(s.in + 3, 40);
        // A 64-frame buffer holds the 40 frames, so the output has 64 columns and only the first
        // 40 are compared.
        conv.setMaxBufferSize(64);
        conv.process(tall.topRows(s.in), 40);
        const Eigen::MatrixXd expected = reference(w, s.in, s.out, s.groups, s.bias, tall.topRows(s.in));
        EXPECT_LT((conv.getOutput().leftCols(40).cast<double>() - expected).cwiseAbs().maxCoeff(), 1e-5);
    }
}

TEST(Conv1x1, GroupedWeightIsBlockDiagonal)
{
    // Two groups of 3 rows × 2 columns each take six consecutive values, read row by row.
    nam::Conv1x1 conv(4, 6, false, 2);
    std::vector<float> w(12);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = (float) (i + 1);
    nam::WeightCursor cursor(w);
    conv.setWeights(cursor);
    Eigen::MatrixXf expected(6, 4);
    // Values 1 to 6 fill rows 0–2 and columns 0–1. Values 7 to 12 fill rows 3–5 and columns 2–3.
    expected << 1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 0, 0, 7, 8, 0, 0, 9, 10, 0, 0, 11, 12;
    EXPECT_EQ(conv.getWeight(), expected);
}

TEST(Conv1x1, RefusesBadShapes)
{
    struct Bad
    {
        int in, out, groups;
        const char* text; // exact text for the divisibility errors, empty for the range checks
    };
    // The last row is refused by a size check even though its widths divide evenly.
    const Bad cases[] = {
        {3, 4, 2, "in_channels (3) must be divisible by numGroups (2)"},
        {4, 3, 2, "out_channels (3) must be divisible by numGroups (2)"},
        {4, 4, 0, ""},
        {4, 4, -2, ""},
        {0, 4, 1, ""},
        {4, -1, 1, ""},
        {1 << 20, 4, 1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out) + "/" + std::to_string(c.groups));
        if (*c.text)
        {
            try
            {
                nam::Conv1x1 conv(c.in, c.out, true, c.groups);
                ADD_FAILURE() << "accepted";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), c.text);
            }
        }
        else
            EXPECT_THROW(nam::Conv1x1(c.in, c.out, true, c.groups), std::invalid_argument);
    }
}

TEST(Conv1x1, ZeroFramesAndShortListChangeNothing)
{
    nam::Conv1x1 conv(2, 2, true, 1);
    // The layer needs 2 × 2 + 2 = 6 weights, and only 5 are given.
    std::vector<float> shortList(5, 1.0f);
    nam::WeightCursor cursor(shortList);
    try
    {
        conv.setWeights(cursor);
        FAIL() << "short list accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Weight mismatch: provided 5 weights, but the model expects more.");
    }
    conv.setMaxBufferSize(8);
    // The output is filled with a marker value, so the zero-frame call can be shown to leave it
    // untouched.
    conv.getOutput().setConstant(3.0f);
    Eigen::MatrixXf x = Eigen::MatrixXf::Ones(2, 8);
    conv.process(x, 0);
    EXPECT_TRUE((conv.getOutput().array() == 3.0f).all());
}

TEST(Conv1x1, ProcessAllocatesNothing)
{
    nam::Conv1x1 dense(16, 16, true, 1), grouped(16, 8, false, 4), depthwise(8, 8, true, 8);
    Eigen::MatrixXf x = Eigen::MatrixXf::Random(20, 128);
    for (auto* c : {&dense, &grouped, &depthwise})
        c->setMaxBufferSize(128);
    orvel::test::ScopedAllocationCounter counter;
    dense.process(x.topRows(16), 128);
    // The input is a view that starts at row 2, and only 100 of the 128 prepared frames are
    // processed.
    grouped.process(x.middleRows(2, 16), 100);
    depthwise.process(x.topRows(8), 128);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

TEST(WeightCursor, RefusesToReadPastTheEnd)
{
    const std::vector<float> w = {1, 2, 3};
    nam::WeightCursor cursor(w);
    EXPECT_EQ(cursor.next(), 1.0f);
    float two[2];
    // Only 2 values remain, so a read of 3 is refused before any value is taken.
    EXPECT_THROW(cursor.read(two, 3), std::runtime_error);
    EXPECT_EQ(cursor.consumed(), 1u); // a refused read consumes nothing
    cursor.read(two, 2);
    EXPECT_EQ(two[1], 3.0f);
    EXPECT_TRUE(cursor.atEnd());
    try
    {
        cursor.next();
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        // The error message reports the full list length, not how many values were consumed.
        EXPECT_STREQ(e.what(), "Weight mismatch: provided 3 weights, but the model expects more.");
    }
    const std::vector<float> empty;
    nam::WeightCursor none(empty);
    // An empty list throws on the first read.
    EXPECT_THROW(none.next(), std::runtime_error);
}
