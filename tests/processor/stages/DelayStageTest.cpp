/*
 * Tests the delay stage on impulses for exact echo positions with free and tempo-synced times, on
 * feedback decay, and against a double-precision reference whose LFO restarts between two runs.
 * DelayRun sets every control on a StageBench, prepares the stage once and keeps both alive, so
 * successive run calls continue the same line and LFO. The reference reads each tap at d - 1
 * before writing the input plus feedback, and clamps d between one sample and the line's int(sr x
 * 4.1) ceiling.
 */
#include "processor/stages/DelayStage.h"

#include "StageTestSupport.h"

using namespace orvel::test;

namespace
{
struct DelaySettings
{
    // The defaults are a free 280 ms time with no modulation or feedback; each test overrides only
    // what it varies.
    double rate = 48000.0;
    float timeMs = 280.0f;
    bool sync = false;
    int division = 1;
    double tempo = 120.0;
    float modDepthMs = 0.0f, modRate = 0.5f, feedback = 0.0f, mix = 0.65f;
    int channels = 2;
};

struct DelayRun
{
    StageBench bench;
    DelayStage delay;

    explicit DelayRun(const DelaySettings& s)
    {
        bench.sampleRate = s.rate;
        bench.channels = s.channels;
        bench.tempoBpm = s.tempo;
        bench.set("delayTimeMs", s.timeMs)
            .set("delaySync", s.sync ? 1.0f : 0.0f)
            .set("delayDivision", (float) s.division)
            .set("delayModDepth", s.modDepthMs)
            .set("delayModRate", s.modRate)
            .set("delayFeedback", s.feedback)
            .set("delayMix", s.mix);
        delay.prepare(bench.spec());
    }

    // Each call continues from the stage's state after the previous call.
    Signal run(const Signal& input) { return bench.run(delay, input); }
};

// The delay from its definition in double precision: the wet sample is the one written d
// samples earlier (read before write); the LFO phase follows the float recurrence and restarts
// at sample `restartAt`.
Signal referenceDelay(const Signal& input, const DelaySettings& s, double timeMs, size_t restartAt = SIZE_MAX)
{
    Signal output = input;
    std::vector<ReferenceLine> lines((size_t) s.channels);
    // base and depth are in samples: 40 ms at 48 kHz is 1920, and a 20 ms depth is 960.
    const double base = timeMs * s.rate * 0.001, depth = s.modDepthMs * 0.001 * s.rate;
    // This matches the ceiling the stage reports: 196800 samples at 48 kHz.
    const double maximum = (double) (int) (s.rate * 4.1);
    float phase = 0.0f;
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        if (i == restartAt)
            phase = 0.0f;
        phase = nextPhase(phase, s.modRate, (float) s.rate);
        const double d = std::clamp(depth * std::sin((double) phase) + base, 1.0, maximum);
        for (size_t ch = 0; ch < (size_t) s.channels; ++ch)
        {
            const double x = input[ch][i];
            // Reading at d - 1 before the push makes the wet sample the input from d samples
            // earlier: with d = 1920, an impulse at 0 returns at 1920.
            const double wet = lines[ch].read(d - 1.0);
            // Feedback sends the wet sample back into the line, so each pass is scaled by the
            // feedback once more.
            lines[ch].push(x + s.feedback * wet);
            output[ch][i] = (float) ((1.0 - s.mix) * x + s.mix * wet);
        }
    }
    return output;
}

TEST(DelayStage, AnImpulseEchoesAtTheExactSampleForFreeAndSyncedTimes)
{
    struct Case
    {
        DelaySettings settings;
        int expectedSamples;
    };
    auto free = [](double rate, float ms)
    {
        DelaySettings s;
        s.rate = rate;
        s.timeMs = ms;
        return s;
    };
    auto synced = [](double rate, double tempo, int division)
    {
        DelaySettings s;
        s.rate = rate;
        s.sync = true;
        s.tempo = tempo;
        s.division = division;
        return s;
    };
    // Free times are ms x rate / 1000 (333 ms at 32 kHz is 10656). At 120 BPM a beat is 24000
    // samples at 48 kHz, and divisions 0 to 4 give 1, 1/2, 3/4, 1/3 and 1/4 of it; at 100 BPM and
    // 96 kHz, division 2 is 0.75 x 57600 = 43200.
    const Case cases[]{
        {free(48000.0, 40.0f), 1920},       {free(44100.0, 800.0f), 35280},     {free(192000.0, 250.0f), 48000},
        {free(32000.0, 333.0f), 10656},     {synced(48000.0, 120.0, 0), 24000}, {synced(48000.0, 120.0, 1), 12000},
        {synced(48000.0, 120.0, 2), 18000}, {synced(48000.0, 120.0, 3), 8000},  {synced(48000.0, 120.0, 4), 6000},
        {synced(96000.0, 100.0, 2), 43200}, {synced(44100.0, 90.0, 3), 9800},
    };

    for (const auto& c : cases)
    {
        auto settings = c.settings;
        // Mix 0.5 puts 0.5 of the impulse at sample 0 and 0.5 at the echo.
        settings.mix = 0.5f;
        DelayRun delay(settings);
        const auto output = delay.run(impulse(c.expectedSamples + 500));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& y = output[(size_t) ch];
            EXPECT_NEAR(y[0], 0.5f, 1e-6f);
            EXPECT_NEAR(y[(size_t) c.expectedSamples], 0.5f, 1e-3f) << "expected at " << c.expectedSamples;
            double elsewhere = 0.0;
            for (size_t i = 1; i < y.size(); ++i)
                if (i != (size_t) c.expectedSamples)
                    elsewhere += std::abs(y[i]);
            EXPECT_LT(elsewhere, 1e-3) << "expected at " << c.expectedSamples;
        }
    }
}

TEST(DelayStage, FeedbackRepeatsDecayByTheFeedbackPerPass)
{
    DelaySettings s;
    s.timeMs = 40.0f;
    s.feedback = 0.95f;
    s.mix = 0.65f;
    DelayRun delay(s);
    const auto output = delay.run(impulse(1920 * 12 + 10));
    for (size_t i = 0; i < output[0].size(); ++i)
    {
        // The dry share is 0.35 at sample 0; pass n arrives at n x 1920 carrying 0.65 x
        // 0.95^(n-1).
        double expected = i == 0 ? 0.35 : 0.0;
        if (i > 0 && i % 1920 == 0)
            expected = 0.65 * std::pow(0.95, (double) (i / 1920 - 1));
        ASSERT_NEAR(output[0][i], expected, 1e-5) << i;
        ASSERT_NEAR(output[1][i], expected, 1e-5) << i;
    }
}

TEST(DelayStage, ModulationSwingsTheTimeAndRestartsOnTransportStart)
{
    DelaySettings s;
    s.timeMs = 40.0f;
    s.modDepthMs = 20.0f; // 20 .. 60 ms
    s.modRate = 3.0f;
    s.feedback = 0.5f;
    s.mix = 0.5f;
    DelayRun delay(s);

    const auto input = noise(24000);
    Signal first(2), second(2);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        first[ch].assign(input[ch].begin(), input[ch].begin() + 10000);
        second[ch].assign(input[ch].begin() + 10000, input[ch].end());
    }
    const auto head = delay.run(first);
    // Called between the runs at sample 10000, matching restartAt in the reference.
    delay.delay.restartModulation();
    const auto tail = delay.run(second);

    const auto expected = referenceDelay(input, s, 40.0, 10000);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        Signal output(1);
        output[0] = head[ch];
        // The two runs are joined so they line up with the reference over all 24000 samples.
        output[0].insert(output[0].end(), tail[ch].begin(), tail[ch].end());
        Signal reference(1, expected[ch]);
        EXPECT_LT(maxDifference(output, reference, 0), 1e-3) << "channel " << ch;
    }
}

TEST(DelayStage, MixZeroLeavesTheSignalUnchangedWhileTheRepeatsRingOn)
{
    DelaySettings s;
    s.timeMs = 40.0f;
    s.modDepthMs = 20.0f;
    s.feedback = 0.5f;
    s.mix = 0.0f;
    DelayRun delay(s);
    const auto input = noise(4000);
    // The output must equal the input exactly, even with modulation and feedback active.
    EXPECT_EQ(delay.run(input), input);

    // Silent while the mix was 0, but the line kept its repeats: after the mix comes up, the
    // noise's later echoes are heard.
    DelaySettings plain;
    plain.timeMs = 40.0f;
    plain.feedback = 0.5f;
    plain.mix = 0.0f;
    DelayRun ringing(plain);
    ringing.run(impulse(1920 + 100));
    // The first echo at 1920 went back into the line through the feedback while the mix was 0.
    ringing.bench.set("delayMix", 0.5f);
    const auto later = ringing.run(Signal(2, std::vector<float>(2000, 0.0f)));
    // The impulse's second pass arrives at 3840, i.e. 1820 samples into this run, at 0.5 x 0.5.
    EXPECT_NEAR(later[0][1820], 0.25f, 1e-5f);
}

// Sync at 10 BPM asks for 6 s, plus 20 ms of modulation; the line holds int(sr x 4.1) samples at
// every rate, and the echo comes from exactly there.
TEST(DelayStage, TheCeilingHoldsAtEveryRate)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        DelaySettings s;
        s.rate = rate;
        s.sync = true;
        s.division = 0;
        s.tempo = 10.0;
        s.modDepthMs = 20.0f;
        s.modRate = 8.0f;
        s.mix = 0.5f;
        s.channels = 1;
        DelayRun delay(s);

        // At 48 kHz the ceiling is 196800 samples; 6 s minus 20 ms of modulation still exceeds it,
        // so the clamp holds the delay at the ceiling throughout and nothing leaks elsewhere.
        const auto ceiling = (int) (rate * 4.1);
        ASSERT_EQ(delay.delay.getMaximumDelaySamples(), ceiling);
        const auto output = delay.run(impulse(ceiling + 300));
        const auto& y = output[0];
        double elsewhere = 0.0;
        for (size_t i = 1; i < y.size(); ++i)
            if (i != (size_t) ceiling)
                elsewhere += std::abs(y[i]);
        EXPECT_FLOAT_EQ(y[(size_t) ceiling], 0.5f) << rate;
        EXPECT_EQ(elsewhere, 0.0) << rate;
    }
}
} // namespace
