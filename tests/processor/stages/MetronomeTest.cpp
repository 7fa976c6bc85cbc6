// The metronome: clicks on the right samples with the accent on beat one, for several time
// signatures, free and host-synced; the click's shape and level from its formulas; silent while a
// synced host is stopped, and restarting one beat after the transport starts.
#include "processor/stages/Metronome.h"

#include "../ProcessorTestSupport.h"

#include <cmath>

using namespace orvel::test;

namespace
{
// The expected output over silence, in double precision: click k (k = 1, 2, ...) starts on the
// sample where the beat position reaches k (sample ceil(k x beat) - 1) and lasts 15 ms; beat one
// of each bar is 1500 Hz.
std::vector<double> expectedClicks(int length, double rate, double bpm, int beatsPerBar, double level)
{
    std::vector<double> out((size_t) length, 0.0);
    // Samples per beat: 24000 at 48 kHz and 120 BPM.
    const auto beat = 60.0 * rate / bpm;
    // decay is 15 ms in samples, 720 at 48 kHz. The linear envelope reaches zero there, which ends
    // the click.
    const auto decay = rate * 0.015;
    for (int k = 1;; ++k)
    {
        // The 1e-6 keeps an exact product such as 24000 from rounding up; click 1 at 48 kHz and
        // 120 BPM starts on sample 23999.
        const auto start = (long) std::ceil(k * beat - 1e-6) - 1;
        if (start >= length)
            break;
        // Clicks 1, 1 + beatsPerBar, 1 + 2 x beatsPerBar and so on are the accents.
        const auto f = (k - 1) % beatsPerBar == 0 ? 1500.0 : 1000.0;
        for (long j = 0; start + j < length && 1.0 - (double) j / decay > 0.0; ++j)
            out[(size_t) (start + j)] =
                (1.0 - (double) j / decay) * std::sin(2.0 * M_PI * f * (double) j / rate) * level;
    }
    return out;
}

struct MetronomeRig
{
    // metroEnable is set before the row's settings so that a row can switch it off again. The
    // snapshot is read once, after all of them.
    MetronomeRig(double rate, std::vector<std::pair<const char*, float>> settings)
    {
        setParameter(owner, "metroEnable", 1.0f);
        for (const auto& [id, value] : settings)
            setParameter(owner, id, value);
        snapshot.read();
        metronome.prepare({rate, 128, 2});
        context.sampleRate = (float) rate;
        context.numInputs = context.numOutputs = 2;
    }

    Signal run(int length)
    {
        Signal out(2, std::vector<float>((size_t) length));
        juce::AudioBuffer<float> buffer(2, 128);
        for (int start = 0; start < length; start += 128)
        {
            const auto n = std::min(128, length - start);
            // Cleared before each sub-block, so the output holds only what the metronome writes
            // over silence.
            buffer.clear();
            context.numSamples = n;
            metronome.process(buffer, context);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(buffer.getReadPointer(ch), n, out[(size_t) ch].data() + start);
        }
        return out;
    }

    TarnAudioProcessor owner;
    ParameterSnapshot snapshot{owner.parameters};
    ChainContext context{snapshot};
    Metronome metronome;
};

TEST(Metronome, ClicksLandOnTheBeatWithTheAccentOnBeatOne)
{
    struct Row
    {
        const char* name;
        double rate;
        float timeSig, metroBpm, levelDb;
        bool sync;
        double hostBpm;
        int beatsPerBar;
        double bpm;
    };
    // Synced rows ignore metroBpm (90 and 200) and expect the host's 120; free rows set the host
    // tempo to 0. timeSig is an index: 0 is 4/4, 1 is 3/4, 2 is 6/8, 3 is 5/4 and 4 is 7/8.
    const Row table[]{
        {"4/4 free", 48000.0, 0.0f, 120.0f, 0.0f, false, 0.0, 4, 120.0},
        {"3/4 free, -30 dB", 48000.0, 1.0f, 120.0f, -30.0f, false, 0.0, 3, 120.0},
        {"4/4 synced to the host", 48000.0, 0.0f, 90.0f, -12.0f, true, 120.0, 4, 120.0},
        {"3/4 synced to the host", 48000.0, 1.0f, 200.0f, -6.0f, true, 120.0, 3, 120.0},
        {"7/8 free at 44.1 kHz", 44100.0, 4.0f, 120.0f, -3.0f, false, 0.0, 7, 120.0},
        {"5/4 free at 137 BPM, 96 kHz", 96000.0, 3.0f, 137.0f, -12.0f, false, 0.0, 5, 137.0},
        {"6/8 at 60 BPM, 192 kHz", 192000.0, 2.0f, 60.0f, -12.0f, false, 0.0, 6, 60.0},
    };

    for (const auto& row : table)
    {
        MetronomeRig rig(row.rate, {{"metroTimeSig", row.timeSig},
                                    {"metroBpm", row.metroBpm},
                                    {"metroLevel", row.levelDb},
                                    {"metroSync", row.sync ? 1.0f : 0.0f}});
        rig.context.tempoBpm = row.hostBpm;
        // Two bars plus a beat and a half: 9.5 beats, which is 228000 samples for 4/4 at 120 BPM
        // and 48 kHz.
        const auto length = (int) (row.rate * 60.0 / row.bpm * (2 * row.beatsPerBar + 1.5));
        const auto out = rig.run(length);
        const auto expected =
            expectedClicks(length, row.rate, row.bpm, row.beatsPerBar, std::pow(10.0, row.levelDb / 20.0));

        // The tolerance scales with the level, so quiet rows are held to the same relative
        // accuracy.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_NEAR(out[ch][i], expected[i], 2e-3 * std::pow(10.0, row.levelDb / 20.0))
                    << row.name << ", channel " << ch << ", sample " << i;
    }
}

TEST(Metronome, OffOrSyncedToAStoppedHostAddsNothing)
{
    // The rig sets metroEnable to 1 first, and this setting overrides it.
    MetronomeRig off(48000.0, {{"metroEnable", 0.0f}});
    EXPECT_EQ(off.run(60000), Signal(2, std::vector<float>(60000, 0.0f)));

    MetronomeRig stopped(48000.0, {{"metroSync", 1.0f}});
    stopped.context.hostPlaying = false;
    EXPECT_EQ(stopped.run(60000), Signal(2, std::vector<float>(60000, 0.0f)));
}

TEST(Metronome, SyncedClicksStartOneBeatAfterTheTransportStartsAndStopWithIt)
{
    TarnAudioProcessor processor;
    FakePlayHead head;
    head.bpm = 120.0;
    head.playing = false;
    processor.setPlayHead(&head);
    setParameter(processor, "metroEnable", 1.0f);
    setParameter(processor, "metroSync", 1.0f);
    // metroBpm 60 is ignored while synced; the expected clicks use the head's 120.
    setParameter(processor, "metroBpm", 60.0f);
    setParameter(processor, "metroLevel", 0.0f);
    // With the limiter off, the output is compared directly with the formula at level 1.
    setParameter(processor, "limiterEnabled", 0.0f);
    processor.prepareToPlay(48000.0, 128);

    const auto quiet = [](int length) { return makeSignal(length, [](int, int) { return 0.0f; }); };
    // 30080 samples are 235 blocks. The stopped host does not advance the beat, since the expected
    // clicks below count from the transport start.
    EXPECT_EQ(render(processor, quiet(30080), 128), quiet(30080)) << "stopped host: silent";

    head.playing = true;
    // 24320 samples are 190 blocks. The first click starts at 23999 and would last until 24718, so
    // this render ends mid-click.
    const auto playing = render(processor, quiet(24064 + 256), 128);
    const auto expected = expectedClicks(24064 + 256, 48000.0, 120.0, 4, 1.0);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(playing[0][i], expected[i], 2e-3) << "sample " << i;

    // Stopping mid-click cuts the click at the next sub-block.
    head.playing = false;
    EXPECT_EQ(render(processor, quiet(30080), 128), quiet(30080));
}

TEST(Metronome, BeatsPerBarOfEachTimeSignature)
{
    const int expected[]{4, 3, 6, 5, 7};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Metronome::beatsPerBar(i), expected[i]);
    // Indexes past the end give the last entry, 7, and negative ones give the first, 4.
    EXPECT_EQ(Metronome::beatsPerBar(9), 7);
    EXPECT_EQ(Metronome::beatsPerBar(-1), 4);
}
} // namespace
