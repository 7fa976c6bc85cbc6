/*
 * Checks a causal, dilated, optionally grouped 1-D convolution layer against a double-precision
 * reference built from the same flat list of weights. makeConv sizes a layer, loads its weights
 * through a WeightCursor and checks that the list was used up. run feeds a signal block by block
 * and joins the left columns of each output. The tests vary the block size and the buffer size so
 * the history buffer rewinds at different points. They also check the tap matrices of a grouped
 * layer, the kernel-size-1 case, when the depthwise form is chosen, that resizing clears the
 * history, that a bad shape leaves the layer as it was, the error for a short weight list, and
 * allocation-free processing.
 */
#include "layers/Conv1D.h"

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

struct Shape
{
    int in, out, kernel, dilation, groups;
    bool bias;
};

// Builds a trace label such as "3->5 k3 d2 g1 bias".
std::string describe(const Shape& s)
{
    return std::to_string(s.in) + "->" + std::to_string(s.out) + " k" + std::to_string(s.kernel) + " d" +
           std::to_string(s.dilation) + " g" + std::to_string(s.groups) + (s.bias ? " bias" : "");
}

// Double-precision causal convolution of a whole signal, read straight from the flat list
// (group, row, column, tap with the oldest tap first, then bias).
Eigen::MatrixXd reference(const std::vector<float>& w, const Shape& s, const Eigen::MatrixXf& x)
{
    // op and ip are the rows and columns of one group. Output row g × op + r reads only the input
    // rows of its own group.
    const int op = s.out / s.groups, ip = s.in / s.groups;
    Eigen::MatrixXd y = Eigen::MatrixXd::Zero(s.out, x.cols());
    // pos walks the flat list in the layer's order: groups, rows, columns and taps, then one bias
    // for each output row.
    size_t pos = 0;
    for (int g = 0; g < s.groups; ++g)
        for (int r = 0; r < op; ++r)
            for (int c = 0; c < ip; ++c)
                for (int k = 0; k < s.kernel; ++k)
                {
                    const double weight = w[pos++];
                    // Tap k is delayed by (kernel - 1 - k) × dilation frames. With kernel 3 and
                    // dilation 2 the delays are 4, 2 and 0, so tap 0 is the oldest.
                    const long delay = (long) (s.kernel - 1 - k) * s.dilation;
                    // Frames before the delay add nothing, so the reference treats everything
                    // before t = 0 as silence.
                    for (long t = delay; t < x.cols(); ++t)
                        y(g * op + r, t) += weight * x(g * ip + c, t - delay);
                }
    // The biases come after all the taps, one for each output channel.
    if (s.bias)
        for (int r = 0; r < s.out; ++r)
            y.row(r).array() += (double) w[pos++];
    return y;
}

nam::Conv1D makeConv(const Shape& s, const std::vector<float>& w)
{
    nam::Conv1D conv;
    conv.setSize(s.in, s.out, s.kernel, s.bias, s.dilation, s.groups);
    nam::WeightCursor cursor(w);
    conv.setWeights(cursor);
    // A used-up cursor shows that the list length equals getWeightCount.
    EXPECT_TRUE(cursor.atEnd());
    return conv;
}

// Runs x through conv in blocks of blockSize and returns the whole output.
Eigen::MatrixXf run(nam::Conv1D& conv, const Eigen::MatrixXf& x, int blockSize)
{
    // The output takes its row count from the layer and its column count from the whole signal.
    Eigen::MatrixXf y(conv.getOutChannels(), x.cols());
    for (long start = 0; start < x.cols(); start += blockSize)
    {
        // The last block may be short. With 3000 frames and a block of 7 it has 3000 - 428 × 7 = 4
        // frames.
        const int n = (int) std::min<long>(blockSize, x.cols() - start);
        conv.process(x.middleCols(start, n), n);
        // Only the first n columns of getOutput belong to this call, so only those are copied.
        y.middleCols(start, n) = conv.getOutput().leftCols(n);
    }
    return y;
}

// The last shape needs (3 - 1) × 512 = 1024 frames of history.
const Shape kShapes[] = {
    {3, 5, 3, 2, 1, true},     // dense
    {4, 6, 2, 7, 2, false},    // grouped
    {4, 4, 3, 5, 4, true},     // depthwise
    {2, 3, 1, 1, 1, true},     // kernel size 1: no history
    {16, 16, 3, 512, 1, true}, // a WaveNet layer's longest dilation
};
} // namespace

// Every shape against the reference, at every block size, with the largest block equal to the
// block size (a rewind every few blocks) and with a large buffer (rare rewinds).
TEST(Conv1D, MatchesReferenceAcrossBlockSizesAndRewinds)
{
    // The signal has 16 rows, enough for the widest shape. Each shape takes only its own top rows.
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(16, 3000);
    for (const auto& s : kShapes)
    {
        // This layer is only sized, to learn how many weights to draw.
        nam::Conv1D probe;
        probe.setSize(s.in, s.out, s.kernel, s.bias, s.dilation, s.groups);
        const auto w = randomValues((size_t) probe.getWeightCount(), 11);
        const Eigen::MatrixXd expected = reference(w, s, x.topRows(s.in));
        for (int block : {1, 7, 64, 1024})
            for (int maxBuffer : {block, 1024})
            {
                SCOPED_TRACE(describe(s) + " block " + std::to_string(block) + " max " + std::to_string(maxBuffer));
                auto conv = makeConv(s, w);
                conv.setMaxBufferSize(maxBuffer);
                const Eigen::MatrixXf y = run(conv, x.topRows(s.in), block);
                // The tolerance covers single-precision rounding in the layer.
                EXPECT_LT((y.cast<double>() - expected).cwiseAbs().maxCoeff(), 2e-5);
            }
    }
}

TEST(Conv1D, ImpulseResponseWithDilation)
{
    // With kernel 2 and dilation 4, the older tap reaches 4 frames back.
    const Shape s{1, 1, 2, 4, 1, false};
    auto conv = makeConv(s, {0.25f, 0.5f}); // a (oldest tap), b (current frame)
    conv.setMaxBufferSize(16);
    Eigen::MatrixXf x = Eigen::MatrixXf::Zero(1, 10);
    x(0, 0) = 1.0f;
    Eigen::MatrixXf expected = Eigen::MatrixXf::Zero(1, 10);
    expected(0, 0) = 0.5f;
    expected(0, 4) = 0.25f;
    // Blocks of 3 frames put the delayed response at frame 4, in a different block from the
    // impulse at frame 0. The products are single terms, so exact equality holds.
    EXPECT_EQ(run(conv, x, 3), expected);
}

TEST(Conv1D, GroupedTapsKeepZeroBlocks)
{
    nam::Conv1D conv;
    // Two inputs and four outputs in two groups: each group has 2 rows × 1 column × 2 taps, which
    // makes 8 weights. The layer is not depthwise because 4 outputs is not equal to 2 groups.
    conv.setSize(2, 4, 2, false, 1, 2);
    EXPECT_FALSE(conv.isDepthwise());
    EXPECT_EQ(conv.getWeightCount(), 8);
    const std::vector<float> w = {1, 2, 3, 4, 5, 6, 7, 8};
    nam::WeightCursor cursor(w);
    conv.setWeights(cursor);
    // Group 0: rows 0-1 read column 0; group 1: rows 2-3 read column 1; taps adjacent.
    Eigen::MatrixXf tap0(4, 2), tap1(4, 2);
    // Consecutive list values are the two taps of one row, so each tap matrix takes every other
    // value. The zeros are the positions outside each group's block.
    tap0 << 1, 0, 3, 0, 0, 5, 0, 7;
    tap1 << 2, 0, 4, 0, 0, 6, 0, 8;
    EXPECT_EQ(conv.getTap(0), tap0);
    EXPECT_EQ(conv.getTap(1), tap1);
}

TEST(Conv1D, KernelSizeOneIsAPointwiseProduct)
{
    // With kernel size 1, dilation 9 has no effect and the layer keeps no history.
    const Shape s{2, 3, 1, 9, 1, true};
    // There are 9 weights: a 3 × 2 matrix read row by row, then 3 biases.
    const auto w = randomValues(9, 3);
    auto conv = makeConv(s, w);
    EXPECT_EQ(conv.getLookback(), 0);
    conv.setMaxBufferSize(4);
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(2, 4);
    conv.process(x, 4);
    Eigen::MatrixXf weight(3, 2);
    weight << w[0], w[1], w[2], w[3], w[4], w[5];
    const Eigen::Vector3f bias(w[6], w[7], w[8]);
    const Eigen::MatrixXf expected = (weight * x).colwise() + bias;
    EXPECT_TRUE(conv.getOutput().isApprox(expected));
}

// The depthwise form is chosen only when groups equals both the input and the output width. Eight
// inputs widened to 16 outputs in 8 groups is not depthwise.
TEST(Conv1D, SelectsTheDepthwiseFormOnlyWhenGroupsEqualBothWidths)
{
    struct Case
    {
        int in, out, groups;
        bool depthwise;
    };
    for (const auto& c : {Case{8, 8, 8, true}, Case{8, 8, 1, false}, Case{8, 16, 8, false}})
    {
        nam::Conv1D conv;
        conv.setSize(c.in, c.out, 3, false, 2, c.groups);
        EXPECT_EQ(conv.isDepthwise(), c.depthwise) << c.in << "/" << c.out << "/" << c.groups;
    }
}

TEST(Conv1D, SettingTheBufferSizeAgainForgetsTheHistory)
{
    const Shape s{2, 2, 3, 3, 1, false};
    // There are 12 weights: 2 × 2 channels × 3 taps.
    const auto w = randomValues(12, 5);
    auto conv = makeConv(s, w);
    conv.setMaxBufferSize(32);
    const Eigen::MatrixXf noise = Eigen::MatrixXf::Random(2, 20);
    run(conv, noise, 20);
    // The noise run filled the history. The expected values come from a reference that starts from
    // silence, so they match only if this second call cleared the history.
    conv.setMaxBufferSize(32);
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(2, 30);
    // A 30-frame signal processed in blocks of 10 fills the 32-frame buffer, so the history
    // rewinds during the comparison.
    const Eigen::MatrixXd expected = reference(w, s, x);
    EXPECT_LT((run(conv, x, 10).cast<double>() - expected).cwiseAbs().maxCoeff(), 1e-5);
}

// Each refused shape is checked against the layer's earlier shape of 2 → 3 with kernel 2, which
// must survive every refusal.
TEST(Conv1D, RefusesBadShapesAndLeavesTheLayerAsItWas)
{
    struct Bad
    {
        int in, out, kernel, dilation, groups;
        const char* text; // exact text, or empty for a std::invalid_argument range check
    };
    // The divisibility errors are runtime errors with exact text. The other rows only need
    // std::invalid_argument. In the last row, 65535 × 65536 is about 4.29e9, which is out of
    // 32-bit range, like the row above it.
    const Bad cases[] = {
        {6, 4, 3, 1, 4, "in_channels (6) must be divisible by numGroups (4)"},
        {4, 6, 3, 1, 4, "out_channels (6) must be divisible by numGroups (4)"},
        {4, 4, 3, 1, 0, ""},
        {4, 4, 0, 1, 1, ""},
        {4, 4, 3, 0, 1, ""},
        {4, 4, 3, -1, 1, ""},
        {-4, 4, 3, 1, 1, ""},
        {4, 4, 3000, 1 << 20, 1, ""}, // (kernel - 1) x dilation overflows 32 bits
        {4, 4, 65536, 65536, 1, ""},
    };
    nam::Conv1D conv;
    conv.setSize(2, 3, 2, true, 1, 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out) + " k" + std::to_string(c.kernel) + " d" +
                     std::to_string(c.dilation) + " g" + std::to_string(c.groups));
        // An empty text sends the row to the std::invalid_argument branch.
        if (*c.text)
        {
            try
            {
                conv.setSize(c.in, c.out, c.kernel, true, c.dilation, c.groups);
                ADD_FAILURE() << "accepted";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), c.text);
            }
        }
        else
            EXPECT_THROW(conv.setSize(c.in, c.out, c.kernel, true, c.dilation, c.groups), std::invalid_argument);
        EXPECT_EQ(conv.getInChannels(), 2);
        EXPECT_EQ(conv.getOutChannels(), 3);
        EXPECT_EQ(conv.getKernelSize(), 2);
    }
    // A negative buffer size is refused like a bad shape.
    EXPECT_THROW(conv.setMaxBufferSize(-1), std::invalid_argument);
}

TEST(Conv1D, RefusesAShortWeightList)
{
    nam::Conv1D conv;
    conv.setSize(2, 2, 3, true, 1, 1);
    // The layer needs 2 × 2 × 3 + 2 = 14 weights, and one fewer is given. The message reports the
    // number provided.
    const std::vector<float> w(conv.getWeightCount() - 1, 0.5f);
    nam::WeightCursor cursor(w);
    try
    {
        conv.setWeights(cursor);
        FAIL() << "short list accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Weight mismatch: provided " + std::to_string(w.size()) + " weights, but the model expects more.");
    }
}

TEST(Conv1D, ProcessAllocatesNothing)
{
    std::vector<nam::Conv1D> convs;
    for (const auto& s : kShapes)
    {
        nam::Conv1D c;
        c.setSize(s.in, s.out, s.kernel, s.bias, s.dilation, s.groups);
        // Each layer is sized before it is moved into the vector, so every process call runs on
        // buffers that already exist.
        c.setMaxBufferSize(64);
        convs.push_back(std::move(c));
    }
    const Eigen::MatrixXf x = Eigen::MatrixXf::Random(20, 64);
    orvel::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 40; ++i) // long enough to rewind every ring
        for (size_t c = 0; c < convs.size(); ++c)
            convs[c].process(x.topRows(kShapes[c].in), 1 + (i * 13) % 64);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}
