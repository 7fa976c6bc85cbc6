// The host's tempo is bounded before any LFO or delay time sees it: an infinite, absurdly large
// or vanishing tempo acts as the nearest bound, so synced effects never get NaN, a zero-length
// period or a delay beyond their lines.
#include "ProcessorTestSupport.h"
#include "processor/stages/StageMath.h"

#include <cmath>
#include <limits>

using namespace orvel::test;

namespace
{
// The table fixes boundTempo's contract. Finite tempos from 1 to 1000 pass through unchanged,
// anything above 1000 (up to +infinity) becomes 1000, and anything below 1 becomes 1, including
// zero, negatives, -infinity and a tiny positive tempo. NaN is expected to give 120, not either
// bound.
TEST(TempoBound, HoldsTempoBetween1And1000Bpm)
{
    const auto infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[]{
        {120.0, 120.0},   {1.0, 1.0},
        {1000.0, 1000.0}, {infinity, 1000.0},
        {1e12, 1000.0},   {1e-9, 1.0},
        {0.0, 1.0},       {-60.0, 1.0},
        {-infinity, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 120.0},
    };
    // The bounds are exact doubles, so equality is exact, and streaming bpm names the row that
    // fails.
    for (const auto& [bpm, expected] : cases)
        EXPECT_EQ(StageMath::boundTempo(bpm), expected) << bpm;
}

// Each host tempo is rendered beside its bound, and the two outputs must be finite and
// bit-identical. That holds only if the synced delay, its modulation and the tremolo read the
// bounded tempo rather than the host's value.
TEST(TempoBound, SyncedEffectsFollowTheBoundNotTheHost)
{
    const auto infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[]{{infinity, 1000.0}, {1e12, 1000.0}, {1e-9, 1.0}};

    // A fresh processor per call keeps delay lines and LFO phases from carrying over between the
    // two renders being compared.
    auto renderAt = [](double bpm)
    {
        TarnAudioProcessor processor;
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>>{{"delaySync", 1.0f},
                                                                                            {"delayDivision", 4.0f},
                                                                                            {"delayMix", 0.65f},
                                                                                            {"delayFeedback", 0.9f},
                                                                                            {"delayModDepth", 20.0f},
                                                                                            {"tremoloEnable", 1.0f},
                                                                                            {"tremoloSync", 1.0f},
                                                                                            {"tremoloDepth", 1.0f}})
            setParameter(processor, id, value);
        FakePlayHead head;
        head.bpm = bpm;
        // The processor only holds a pointer to head, which lives in this lambda's frame.
        processor.setPlayHead(&head);
        processor.prepareToPlay(48000.0, 128);
        const auto output = render(
            processor, makeSignal(12000, [](int ch, int i) { return 0.3f * std::sin(0.01f * (float) (i + 50 * ch)); }),
            128);
        // head is destroyed before processor at the end of the lambda, so the pointer is cleared
        // first to leave no dangling play head.
        processor.setPlayHead(nullptr);
        return output;
    };

    for (const auto& [hostBpm, bound] : cases)
    {
        const auto output = renderAt(hostBpm);
        for (const auto& channel : output)
            for (auto x : channel)
                ASSERT_TRUE(std::isfinite(x)) << hostBpm;
        // Whole-signal equality, so one differing sample fails the row.
        EXPECT_EQ(output, renderAt(bound)) << hostBpm;
    }
}
} // namespace
