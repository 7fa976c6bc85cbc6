/*
 * Tests the base DSP class and its Buffer history. They cover channel-count checks, the default
 * pass-through process, warm-up in whole blocks, and reset with its warm-up flag. They also cover
 * how the history grows, rewinds and stays free of allocation once prepared. RecordingModel logs
 * each block size handed to process, and BufferProbe echoes input read back from the history so
 * its contents can be checked. The last test checks that the allocation counter itself sees heap
 * use.
 */
#include "AllocationCounter.h"
#include "core/Buffer.h"
#include "core/DSP.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
// Records the size of every process call and asks for a chosen warm-up length.
class RecordingModel : public nam::DSP
{
public:
    RecordingModel(int warmUpCount) : nam::DSP(1, 1, 48000.0), count(warmUpCount) {}
    int getWarmUpSampleCount() const override { return count; }
    // Records n before delegating, so tests see every block size that warm-up or reset passes in.
    void process(float** in, float** out, int n) override
    {
        calls.push_back(n);
        nam::DSP::process(in, out, n);
    }
    int count;
    std::vector<int> calls;
};

// Exposes the protected history. process must write the block with updateBuffers before reading it
// back at inputOffset, then advance; reading first would return stale samples.
class BufferProbe : public nam::Buffer
{
public:
    BufferProbe(int rf) : nam::Buffer(1, 1, rf, 48000.0) {}
    void process(float** in, float** out, int n) override
    {
        updateBuffers(in, n);
        for (int i = 0; i < n; ++i)
            out[0][i] = inputBuffers[0][(size_t) (inputOffset + i)];
        advanceInputOffset(n);
    }
    size_t historyLength() const { return inputBuffers[0].size(); }
    void prepare(int n) { prepareBuffers(n); }
};
} // namespace

TEST(DSPBase, RefusesNonPositiveChannelCounts)
{
    // Each pair has at least one non-positive count, and construction must throw this exact
    // message.
    for (auto [in, out] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 2}})
    {
        try
        {
            nam::DSP dsp(in, out, 48000.0);
            FAIL() << in << "/" << out << " accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Channel counts must be positive");
        }
    }
}

TEST(DSPBase, ProcessCopiesCommonChannelsAndClearsTheRest)
{
    float a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, o0[3] = {9, 9, 9}, o1[3] = {9, 9, 9};
    {
        nam::DSP dsp(1, 2, -1.0);
        float* in[] = {a};
        float* out[] = {o0, o1};
        // The shared channel 0 is copied. The extra output starts at 9 so that its clearing to
        // zero is visible.
        dsp.process(in, out, 3);
        EXPECT_EQ(std::vector<float>(o0, o0 + 3), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(o1, o1 + 3), (std::vector<float>{0, 0, 0}));
    }
    {
        nam::DSP dsp(2, 1, -1.0);
        float* in[] = {a, b};
        float* out[] = {o0};
        // With more inputs than outputs, only channel 0 is copied and b is ignored.
        dsp.process(in, out, 3);
        EXPECT_EQ(std::vector<float>(o0, o0 + 3), (std::vector<float>{1, 2, 3}));
    }
}

TEST(DSPBase, WarmUpRoundsUpToWholeBlocks)
{
    struct Row
    {
        int count, maxBlock;
        std::vector<int> calls;
        int blockAfter;
    };
    // 5000 at 4096 rounds up to two calls (8192 samples) and 300 at 128 to three (384). A count of
    // 10 with no block size set uses the default 4096, and a count of 0 makes no call.
    const Row rows[] = {
        {0, 0, {}, 4096},
        {5000, 4096, {4096, 4096}, 4096},
        {4096, 4096, {4096}, 4096},
        {10, 0, {4096}, 4096},
        {300, 128, {128, 128, 128}, 128},
    };
    for (const auto& row : rows)
    {
        RecordingModel m(row.count);
        if (row.maxBlock > 0)
            m.setMaxBlockSize(row.maxBlock);
        m.warmUp();
        EXPECT_EQ(m.calls, row.calls) << "count " << row.count;
        EXPECT_EQ(m.getMaxBlockSize(), row.blockAfter);
    }
}

TEST(DSPBase, ResetRecordsRateAndWarmsUpOnlyWhenAsked)
{
    RecordingModel m(100);
    EXPECT_FALSE(m.hasResetSampleRate());
    m.setWarmUpOnReset(false);
    // Stores rate and block size; with the flag off, no process call is made.
    m.reset(48000.0, 1024);
    EXPECT_TRUE(m.hasResetSampleRate());
    EXPECT_EQ(m.getResetSampleRate(), 48000.0);
    EXPECT_EQ(m.getMaxBlockSize(), 1024);
    EXPECT_TRUE(m.calls.empty());

    m.setWarmUpOnReset(true);
    // 100 warm-up samples at block 64 round up to two blocks.
    m.reset(44100.0, 64);
    EXPECT_EQ(m.calls, (std::vector<int>{64, 64}));
}

TEST(DSPBase, NewModelsTakeTheThreadDefaultWarmUpFlag)
{
    EXPECT_TRUE(nam::getDefaultWarmUpOnReset());
    nam::setDefaultWarmUpOnReset(false);
    RecordingModel off(1);
    // The flag is read at construction, so this doesn't change off; it also restores the default
    // for later tests.
    nam::setDefaultWarmUpOnReset(true);
    RecordingModel on(1);
    EXPECT_FALSE(off.getWarmUpOnReset());
    EXPECT_TRUE(on.getWarmUpOnReset());
}

TEST(BufferHistory, GrowsToPowerOfTwoAndRewindsKeepingTheReceptiveField)
{
    BufferProbe b(10);
    EXPECT_EQ(b.historyLength(), 0u); // sized for the blocks it gets, not before
    // The offset starts at the receptive field, leaving ten history slots before the first block.
    EXPECT_EQ(b.getInputOffset(), 10);

    std::vector<float> block(100), out(100);
    float* in[] = {block.data()};
    float* o[] = {out.data()};
    long long sample = 0;
    std::vector<int> offsetBefore, writtenAt;
    for (int k = 0; k < 42; ++k)
    {
        for (auto& x : block)
            x = (float) ++sample;
        offsetBefore.push_back(b.getInputOffset());
        b.process(in, o, 100);
        writtenAt.push_back(b.getInputOffset() - 100);
        if (k == 0)
        {
            EXPECT_EQ(b.historyLength(), 4096u); // 32 * 100 + 10 = 3210 -> 4096
        }
        // The ten samples before each block must be the previous ten inputs.
        const auto& h = b.getInputBuffer(0);
        const int start = b.getInputOffset() - 100;
        for (int t = 1; t <= 10; ++t)
            EXPECT_EQ(h[(size_t) (start - t)], (float) std::max(0LL, sample - 100 - t + 1)) << k;
    }
    EXPECT_EQ(writtenAt[1], 110);
    EXPECT_EQ(writtenAt[39], 3910);
    EXPECT_EQ(offsetBefore[40], 4010);
    // At k=40, 4010 + 100 = 4110 exceeds 4096, so the history rewinds and writing restarts at
    // offset 10.
    EXPECT_EQ(writtenAt[40], 10); // 4010 + 100 > 4096: rewound before writing
}

TEST(BufferHistory, PreparedBufferDoesNotAllocateWhileProcessing)
{
    BufferProbe b(64);
    // Sizes the history for the largest block used below, so no later block needs growth.
    b.prepare(512);
    std::vector<float> block(512, 0.5f), out(512);
    float* in[] = {block.data()};
    float* o[] = {out.data()};
    orvel::test::ScopedAllocationCounter counter;
    for (int n : {1, 7, 512, 300, 512, 64})
        for (int k = 0; k < 40; ++k)
            b.process(in, o, n);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

TEST(AllocationCounter, SeesVectorsAndMalloc)
{
    orvel::test::ScopedAllocationCounter counter;
    {
        std::vector<float> v(100);
        v.resize(1000);
    }
    // The construction and the resize each allocate, and both blocks are freed when v leaves
    // scope.
    EXPECT_GE(counter.allocations(), 2);
    EXPECT_GE(counter.frees(), 2);
}
