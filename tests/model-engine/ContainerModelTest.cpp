/*
 * Checks a container model that holds submodels in ascending order of max_value and runs the one
 * chosen by a level. The Probe submodel multiplies its input by a gain, and it records how often
 * it was reset, how many frames it processed, and whether a reset overlapped a running process
 * call. makeList builds Probe lists from Spec rows, and probe() reads a submodel back from the
 * container so a test can inspect those records. The tests cover the constructor's checks and
 * their order, the choice of submodel for a level, which submodels get reset and when,
 * allocation-free processing, and a switch that must wait for a process call running on another
 * thread.
 */
#include "container/ContainerModel.h"

#include "AllocationCounter.h"
#include "ModelTestHelpers.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nam::container::ContainerModel;
using nam::container::Submodel;

// A submodel that scales its input by its own gain and records what happened to it.
class Probe : public nam::DSP
{
public:
    // The channel counts and the rate go to nam::DSP. A warm-up count of 0 is the default.
    Probe(float g, double rate = 48000.0, int in = 1, int out = 1, int warm = 0)
        : nam::DSP(in, out, rate), gain(g), warmCount(warm)
    {
    }
    // Output channel c reads input channel c % inputChannels, so a probe with one input and two
    // outputs copies the mono signal to both outputs. With gain 2 the input {1, 2, 3, 4} becomes
    // {2, 4, 6, 8}.
    void process(float** input, float** output, int n) override
    {
        // The flag is raised before the hold loop, so another thread can see the call in progress
        // while it is held.
        processing = true;
        // While holdProcess is set and its flag is true, the call spins here, which keeps the
        // process call open for as long as a test needs it.
        if (holdProcess)
            while (holdProcess->load())
                std::this_thread::yield();
        for (int c = 0; c < outputChannels; ++c)
            for (int i = 0; i < n; ++i)
                output[c][i] = gain * input[c % inputChannels][i];
        // This counts every processed frame, warm-up frames included, so tests use it to tell
        // whether a reset ran the warm-up and for how long.
        frames += n;
        processing = false;
    }
    int getWarmUpSampleCount() const override { return warmCount; }
    void reset(double rate, int block) override
    {
        // The OR makes the flag sticky: once any reset has seen a process call in flight, the flag
        // stays true.
        resetWhileProcessing = resetWhileProcessing || processing.load();
        ++resets;
        // After this call the tests read the block size and the rate back through the DSP getters.
        nam::DSP::reset(rate, block);
    }

    float gain;
    int warmCount;
    int resets = 0;
    long long frames = 0;
    // This flag is atomic because the test thread polls it while process runs on the audio thread.
    std::atomic<bool> processing{false};
    bool resetWhileProcessing = false;
    // When this pointer is null, process never waits.
    std::atomic<bool>* holdProcess = nullptr;
};

// By default a Spec is mono at 48000. The accepted rows use a negative rate for a submodel or a
// container that has no rate.
struct Spec
{
    double maxValue;
    double rate = 48000.0;
    int in = 1, out = 1;
};

// makeList keeps the order of the specs and does not sort them, so a badly ordered list reaches
// the container as written.
std::vector<Submodel> makeList(const std::vector<Spec>& specs)
{
    // For example, three specs give gains 1, 2 and 3 and warm-up counts of 100, 200 and 300.
    std::vector<Submodel> list;
    // Submodel i scales by i + 1 and asks for 100 (i + 1) samples of warm-up.
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto& s = specs[i];
        // Each Submodel pairs its maxValue with an owned Probe, so the container takes ownership
        // when the list is moved in.
        list.push_back(
            {s.maxValue, std::make_unique<Probe>((float) (i + 1), s.rate, s.in, s.out, 100 * (int) (i + 1))});
    }
    return list;
}

Probe& probe(const ContainerModel& c, size_t i)
{
    // The static_cast is correct only because every submodel in these tests comes from makeList.
    // The const_cast lets a test read the counters and install holdProcess through the const
    // getter.
    return const_cast<Probe&>(static_cast<const Probe&>(c.getSubmodel(i)));
}

// The list is moved into the constructor inside the lambda. The result is the exception text, or
// "(no exception)" when construction succeeds.
std::string errorOf(std::vector<Submodel> list, double rate)
{
    return orvel::test::errorOf([&] { ContainerModel c(std::move(list), rate); });
}
} // namespace

// Each row holds the text of the first check that fails. The list {0.5, 0.5, 0.9} both repeats a
// value and ends below 1.0, and it reports the sorting error, so the order check runs before the
// last-value check. An equal neighbour also counts as out of order.
TEST(ContainerModelChecks, RefusesBadSubmodelListsInOrder)
{
    struct Row
    {
        std::vector<Spec> specs;
        double rate;
        std::string text;
    };
    // The last accepted row shows that the final max_value may be above 1.0.
    const Row rows[] = {
        {{}, 48000.0, "ContainerModel: no submodels provided"},
        {{{0.5}, {0.5}, {1.0}}, 48000.0, "ContainerModel: submodels must be sorted by ascending max_value"},
        {{{0.5}, {0.5}, {0.9}}, 48000.0, "ContainerModel: submodels must be sorted by ascending max_value"},
        {{{0.99}}, 48000.0, "ContainerModel: last submodel max_value must be >= 1.0"},
        {{{0.5, 44100.0}, {1.0}}, 48000.0, "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {{{1.0, 22050.5}}, 44100.0, "ContainerModel: submodel sample rate mismatch (expected 44100, got 22050.5)"},
        {{{0.5, 48000.0, 1, 1}, {1.0, 48000.0, 2, 2}},
         48000.0,
         "ContainerModel: submodels must all have the same channel counts"},
        {{{0.5, 48000.0, 1, 2}, {1.0, 48000.0, 1, 1}},
         48000.0,
         "ContainerModel: submodels must all have the same channel counts"},
        {{{1.0, 48000.0, 3, 1}}, 48000.0, "ContainerModel: submodels must have 1 or 2 input and output channels"},
        {{{1.0, 48000.0, 1, 4}}, 48000.0, "ContainerModel: submodels must have 1 or 2 input and output channels"},
        // Accepted: a submodel without a rate, a container without one, stereo throughout.
        {{{0.5, -1.0}, {1.0}}, 48000.0, "(no exception)"},
        {{{0.5, 44100.0}, {1.0, 96000.0}}, -1.0, "(no exception)"},
        {{{0.5, 48000.0, 2, 2}, {2.0, 48000.0, 2, 2}}, 48000.0, "(no exception)"},
        {{{1.0}}, 48000.0, "(no exception)"},
    };
    // The submodel count in the message tells which row failed.
    for (const auto& row : rows)
        EXPECT_EQ(errorOf(makeList(row.specs), row.rate), row.text) << row.specs.size() << " submodels";
}

// The container takes its channel counts from its submodels, and one input with two outputs is
// accepted, so inputs and outputs need not match.
TEST(ContainerModelChecks, TakesItsSubmodelsChannelCounts)
{
    ContainerModel stereo(makeList({{0.5, 48000.0, 2, 2}, {1.0, 48000.0, 2, 2}}), 48000.0);
    EXPECT_EQ(stereo.getInputChannels(), 2);
    EXPECT_EQ(stereo.getOutputChannels(), 2);
    ContainerModel widen(makeList({{1.0, 48000.0, 1, 2}}), 48000.0);
    EXPECT_EQ(widen.getInputChannels(), 1);
    EXPECT_EQ(widen.getOutputChannels(), 2);
}

// The chosen submodel is the first one whose max_value is strictly above the level. So 0.25 picks
// index 1, because 0.25 is not above 0.25. A negative level picks index 0, and any level at or
// past the last boundary, 7.0 for example, picks the last submodel.
TEST(ContainerModelLevels, SelectsTheFirstSubmodelAboveTheLevel)
{
    ContainerModel c(makeList({{0.25}, {0.5}, {1.0}}), 48000.0);
    // The slim levels are every max_value except the last one.
    EXPECT_EQ(c.getSlimLevels(), (std::vector<double>{0.25, 0.5}));
    struct Row
    {
        double level;
        size_t index;
    };
    for (auto [level, index] :
         {Row{0.0, 0}, Row{0.2499, 0}, Row{0.25, 1}, Row{0.3, 1}, Row{0.5, 2}, Row{1.0, 2}, Row{7.0, 2}, Row{-1.0, 0}})
        EXPECT_EQ(c.indexForLevel(level), index) << level;

    ContainerModel two(makeList({{0.5}, {1.0}}), 48000.0);
    EXPECT_EQ(two.getSlimLevels(), (std::vector<double>{0.5}));
    EXPECT_EQ(two.indexForLevel(0.49), 0u);
    EXPECT_EQ(two.indexForLevel(0.5), 1u);
    // A single submodel leaves no boundaries, so the list of slim levels is empty.
    ContainerModel one(makeList({{1.0}}), 48000.0);
    EXPECT_TRUE(one.getSlimLevels().empty());
}

// A new container starts on its last submodel. A reset resets only the active submodel, while a
// switch resets the submodel it moves to.
TEST(ContainerModelRun, RunsTheLastSubmodelAndResetsOnlyTheActiveOne)
{
    ContainerModel c(makeList({{0.5}, {1.0}}), 48000.0);
    EXPECT_EQ(c.activeIndex(), 1u);
    // Submodel 1 asks for 100 × 2 = 200 samples of warm-up.
    EXPECT_EQ(c.getWarmUpSampleCount(), 200); // the last submodel's count
    c.reset(48000.0, 64);
    EXPECT_EQ(probe(c, 1).resets, 1);
    EXPECT_EQ(probe(c, 0).resets, 0);
    EXPECT_EQ(probe(c, 1).getMaxBlockSize(), 64);
    EXPECT_EQ(probe(c, 1).frames, 256); // its own warm-up: 200 rounded up to blocks of 64
    EXPECT_EQ(c.getMaxBlockSize(), 64);

    // Submodel 1 has gain 2.
    float x[4] = {1, 2, 3, 4}, y[4] = {};
    float* in[] = {x};
    float* out[] = {y};
    c.process(in, out, 4);
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{2, 4, 6, 8}));

    // Switching resets the new submodel with the container's rate and block size first.
    c.setSlimLevel(0.1);
    EXPECT_EQ(c.activeIndex(), 0u);
    EXPECT_EQ(probe(c, 0).resets, 1);
    EXPECT_EQ(probe(c, 0).getMaxBlockSize(), 64);
    EXPECT_EQ(probe(c, 0).getResetSampleRate(), 48000.0);
    // The warm-up count follows the active submodel, which is now submodel 0 with 100 samples.
    EXPECT_EQ(c.getWarmUpSampleCount(), 100);
    c.process(in, out, 4);
    // Submodel 0 has gain 1, so the output equals the input.
    EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{1, 2, 3, 4}));
    c.setSlimLevel(0.2); // same submodel: nothing happens
    EXPECT_EQ(probe(c, 0).resets, 1);
    EXPECT_EQ(probe(c, 1).resets, 1);
}

// Turning warm-up off reaches every submodel, not only the active one. With it off, a reset runs
// no frames through the submodel.
TEST(ContainerModelRun, WarmUpFlagReachesEverySubmodel)
{
    ContainerModel c(makeList({{0.5}, {1.0}}), 48000.0);
    c.setWarmUpOnReset(false);
    EXPECT_FALSE(probe(c, 0).getWarmUpOnReset());
    EXPECT_FALSE(probe(c, 1).getWarmUpOnReset());
    c.reset(44100.0, 128);
    EXPECT_EQ(probe(c, 1).frames, 0);
}

// The counter starts only after the reset, so only the two process calls are counted. They run in
// place on a stereo buffer, with a full block and then a single frame.
TEST(ContainerModelRun, ProcessAllocatesNothing)
{
    ContainerModel c(makeList({{0.5, 48000.0, 2, 2}, {1.0, 48000.0, 2, 2}}), 48000.0);
    c.reset(48000.0, 128);
    std::vector<float> a(128, 0.1f), b(128, 0.2f);
    float* io[] = {a.data(), b.data()};
    orvel::test::ScopedAllocationCounter counter;
    c.process(io, io, 128);
    c.process(io, io, 1);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
}

// A switch back to a submodel that a process call on another thread is still running must
// wait for that call to end before resetting it.
TEST(ContainerModelRun, SwitchNeverResetsASubmodelUnderARunningProcessCall)
{
    ContainerModel c(makeList({{0.5}, {1.0}}), 48000.0);
    // With warm-up off, the reset and the later switch send no frames through the probes.
    c.setWarmUpOnReset(false);
    c.reset(48000.0, 16);
    std::atomic<bool> hold{true};
    // The hold goes on submodel 1, which is the active submodel, so the audio thread's process
    // call will block inside it.
    probe(c, 1).holdProcess = &hold;

    std::thread audio(
        [&]
        {
            float x[16] = {}, y[16] = {};
            float* in[] = {x};
            float* out[] = {y};
            c.process(in, out, 16);
        });
    // The switch must not start until the process call is known to be inside submodel 1.
    while (!probe(c, 1).processing.load())
        std::this_thread::yield();

    c.setSlimLevel(0.0); // away from submodel 1: it is not reset, so no wait
    std::atomic<bool> switchedBack{false}, switchWaited{false};
    // The container calls whileSwitchWaits while a switch waits for a running process call, which
    // lets the test see that the wait happened.
    c.whileSwitchWaits = [&] { switchWaited = true; };
    std::thread control(
        [&]
        {
            // Level 1.0 maps back to index 1, so this switch has to reset submodel 1 while it is
            // still held inside process.
            c.setSlimLevel(1.0);
            switchedBack = true;
        });
    // The process call is held until the switch is seen waiting for it (bounded, so that a
    // switch that never waits fails here instead of hanging).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!switchWaited.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // At this point the switch is waiting but has not finished.
    EXPECT_TRUE(switchWaited.load());
    EXPECT_FALSE(switchedBack.load());
    // Clearing the hold lets the process call return, and only then can the waiting switch go on
    // to reset submodel 1.
    hold = false;
    audio.join();
    control.join();
    EXPECT_TRUE(switchedBack.load());
    EXPECT_EQ(c.activeIndex(), 1u);
    // Two resets: one from c.reset, one from the switch back to submodel 1.
    EXPECT_EQ(probe(c, 1).resets, 2);
    EXPECT_FALSE(probe(c, 1).resetWhileProcessing);
}
