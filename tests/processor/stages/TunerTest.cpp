// The tuner: note name, frequency and cents for guitar pitches at the common rates (and the low E
// string at the high rates, where the window is decimated), silence, out-of-range tones, and the
// spread-out search publishing the same result whatever the sub-block size.
#include "processor/stages/Tuner.h"

#include "../ProcessorTestSupport.h"

#include <cmath>

using namespace orvel::test;

namespace
{
struct TunerRig
{
    explicit TunerRig(double rate) : rate(rate)
    {
        snapshot.read();
        tuner.prepare({rate, 128, 2});
        context.sampleRate = (float) rate;
        context.numInputs = context.numOutputs = 2;
    }

    // Feeds `seconds` of a sine (channel 1 silent: the tuner listens to channel 0 only).
    void feedSine(double frequency, double amplitude, double seconds, int block = 128)
    {
        const auto length = (int) (seconds * rate);
        juce::AudioBuffer<float> buffer(2, block);
        for (int start = 0; start < length; start += block)
        {
            const auto n = std::min(block, length - start);
            buffer.clear();
            for (int i = 0; i < n; ++i)
                buffer.setSample(0, i,
                                 (float) (amplitude * std::sin(2.0 * M_PI * frequency * (start + i + phase) / rate)));
            context.numSamples = n;
            tuner.process(buffer, context);
        }
        phase += length;
    }

    double rate;
    long phase = 0;
    TarnAudioProcessor owner;
    ParameterSnapshot snapshot{owner.parameters};
    ChainContext context{snapshot};
    Tuner tuner;
};

const char* const noteNames[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

TEST(Tuner, ReadsGuitarPitchesAtEveryCommonRate)
{
    // The detector's resolution is one whole-sample period of the window's rate (the host rate,
    // or half of it above 112.6 kHz): it must report exactly the frequency of the nearest whole
    // period (to float precision) and the cents that follow from it, and the note of the true pitch.
    // Among them, notes where a multiple of the period lies closer to a whole sample than the
    // period itself (329.63 Hz at 44.1 kHz, 246.94 Hz at 48 kHz): the deepest dip alone would read
    // them an octave or more low, as another note.
    struct Row
    {
        double frequency;
        int noteIndex;
        double rate;
    };
    std::vector<Row> table;
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0})
        for (auto [frequency, note] :
             {std::pair{82.4069, 4}, std::pair{110.0, 9}, std::pair{440.0, 9}, std::pair{185.0, 6},
              std::pair{246.94, 11}, std::pair{329.63, 4}, std::pair{1046.5, 0}})
            table.push_back({frequency, note, rate});

    for (const auto& row : table)
    {
        TunerRig rig(row.rate);
        rig.feedSine(row.frequency, 0.5, 0.3);

        const auto windowRate = row.rate / Tuner::getDecimation((float) row.rate);
        const auto expectedHz = windowRate / std::round(windowRate / row.frequency);
        const auto m = 12.0 * std::log2(expectedHz / 440.0) + 69.0;
        const auto expectedCents = (m - std::round(m)) * 100.0;
        const auto label = std::to_string(row.frequency) + " Hz at " + std::to_string(row.rate);

        EXPECT_NEAR(rig.tuner.getFrequency(), expectedHz, expectedHz * 1e-5) << label;
        EXPECT_NEAR(rig.tuner.getCents(), expectedCents, 0.05) << label;
        EXPECT_EQ(rig.tuner.getNoteName(), juce::String(noteNames[row.noteIndex])) << label;
        // Within half a period step of the true pitch.
        const auto trueCents = 1200.0 * std::log2(row.frequency / 440.0);
        const auto halfStep = 1200.0 * std::log2(1.0 + 0.5 * row.frequency / windowRate) + 0.01;
        EXPECT_NEAR(1200.0 * std::log2(rig.tuner.getFrequency() / 440.0), trueCents, halfStep) << label;
    }

    // The worked example: 110 Hz at 48 kHz is lag 436, 110.09 Hz, "A", about +1.4 cents.
    TunerRig rig(48000.0);
    rig.feedSine(110.0, 0.5, 0.3);
    EXPECT_NEAR(rig.tuner.getFrequency(), 48000.0 / 436.0, 1e-3);
    EXPECT_NEAR(rig.tuner.getCents(), 1.4, 0.05);
    EXPECT_EQ(rig.tuner.getNoteIndex(), 9);
}

TEST(Tuner, ReadsTheTopOfItsRangeInTheRightOctaveAtEveryRate)
{
    // Near 2100 Hz the period rounds to the shortest lag searched; that dip must count, or the
    // dip at twice the period wins and the tone reads an octave low. Where the shortest lag's
    // frequency lies above 2100 Hz (32, 48, 96 and 192 kHz) the tone is out of range and the
    // previous read-out stays. Each tone follows an A4 that sets that previous read-out (and a
    // reset, so that no window holds both).
    for (double rate : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (double frequency : {1760.0, 1975.53, 2030.0, 2060.0, 2070.0, 2080.0, 2093.0, 2100.0})
        {
            TunerRig rig(rate);
            rig.feedSine(440.0, 0.5, 0.3);
            const auto previousHz = rig.tuner.getFrequency();
            ASSERT_EQ(rig.tuner.getNoteName(), "A");

            rig.tuner.reset();
            rig.feedSine(frequency, 0.5, 0.3);

            const auto windowRate = rate / Tuner::getDecimation((float) rate);
            const auto lag = std::round(windowRate / frequency);
            const auto expectedHz = windowRate / lag;
            const auto label = std::to_string(frequency) + " Hz at " + std::to_string(rate);
            if (expectedHz > 2100.0)
            {
                EXPECT_EQ(rig.tuner.getFrequency(), previousHz) << label;
                EXPECT_EQ(rig.tuner.getNoteName(), "A") << label;
                continue;
            }
            const auto m = 12.0 * std::log2(expectedHz / 440.0) + 69.0;
            const auto note = (int) std::round(m);
            EXPECT_NEAR(rig.tuner.getFrequency(), expectedHz, expectedHz * 1e-5) << label;
            EXPECT_EQ(rig.tuner.getNoteName(), juce::String(noteNames[note % 12])) << label;
            EXPECT_NEAR(rig.tuner.getCents(), (m - note) * 100.0, 0.05) << label;
        }
}

TEST(Tuner, SilenceReportsNoPitchAndOutOfRangeTonesKeepTheReadOut)
{
    TunerRig rig(48000.0);
    rig.feedSine(110.0, 0.5, 0.3);
    ASSERT_EQ(rig.tuner.getNoteName(), "A");

    // 40 Hz is outside 55 .. 2100 Hz: the last read-out stays.
    rig.feedSine(40.0, 0.5, 0.3);
    EXPECT_NEAR(rig.tuner.getFrequency(), 48000.0 / 436.0, 1e-3);
    EXPECT_EQ(rig.tuner.getNoteName(), "A");

    // Below an RMS of 0.001 (a sine of amplitude 0.0014 has RMS 0.00099).
    rig.feedSine(110.0, 0.0014, 0.3);
    EXPECT_EQ(rig.tuner.getFrequency(), 0.0f);
    EXPECT_EQ(rig.tuner.getCents(), 0.0f);
    EXPECT_EQ(rig.tuner.getNoteIndex(), -1);
    EXPECT_EQ(rig.tuner.getNoteName(), "--");

    // Quiet but above the floor still reads.
    rig.feedSine(220.0, 0.002, 0.3);
    EXPECT_EQ(rig.tuner.getNoteName(), "A");
}

TEST(Tuner, SubBlockSizeDoesNotChangeTheReading)
{
    for (int block : {1, 37, 128})
    {
        TunerRig rig(48000.0);
        rig.feedSine(146.83, 0.3, 0.3, block);
        EXPECT_NEAR(rig.tuner.getFrequency(), 48000.0 / 327.0, 1e-3) << "block " << block;
        EXPECT_EQ(rig.tuner.getNoteName(), "D") << "block " << block;
    }
}

TEST(Tuner, TheProcessorReadsTheUntrimmedInput)
{
    TarnAudioProcessor processor;
    // RMS 0.0014 before the trim, far below 0.001 after it.
    setParameter(processor, "inputTrimDb", -24.0f);
    processor.prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor.getTunerNoteName(), "--");
    const auto g3 = [](int, int i) { return 0.002f * std::sin(2.0f * 3.14159265f * 196.0f * (float) i / 44100.0f); };
    render(processor, makeSignal(20000, g3), 512);
    EXPECT_EQ(processor.getTunerNoteName(), "G");
    EXPECT_NEAR(processor.getTunerFrequency(), 44100.0 / 225.0, 1e-3);
    EXPECT_NEAR(processor.getTunerCents(), (12.0 * std::log2(196.0 / 440.0) + 69.0 - 55.0) * 100.0, 1.0);
}

TEST(Tuner, NoteNames)
{
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Tuner::noteNameOf(i), juce::String(noteNames[i]));
    EXPECT_EQ(Tuner::noteNameOf(-1), "--");
    EXPECT_EQ(Tuner::noteNameOf(12), "--");
}
} // namespace
