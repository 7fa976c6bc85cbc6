// MIDI learn and controller mapping: the table, learning, applying control changes to the
// table's parameters, what is ignored, and the summary text.

#include "processor/midi/MidiControllerMap.h"

#include "../ProcessorTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <array>

namespace
{
using orvel::test::ScopedAllocationCounter;

// Wraps one control change at sample 0 in its own buffer; the channel defaults to 1, and the tests
// pass other channels to show that the channel does not matter.
juce::MidiBuffer controlChange(int controller, int value, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 0);
    return midi;
}

// Reads the parameter's plain value, such as 1..10 for drive, not its 0..1 normalised form, so the
// tests can compare it with range ends and snapped steps.
float plainValue(TarnAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// Each test gets a new processor and a map over its parameter tree, so no assignment or armed row
// carries over from one test to the next.
struct MidiMap : testing::Test
{
    TarnAudioProcessor processor;
    // Members are built in the order they are declared, so the processor and its parameter tree
    // already exist when the map is built from them.
    MidiControllerMap map{processor.parameters};

    // Arms a row and completes the learn with value 0 on channel 1. A failed ASSERT here only
    // leaves this helper, and the calling test goes on.
    void learn(int row, int controller)
    {
        map.beginMidiLearn(row);
        map.handleMidiControllers(controlChange(controller, 0));
        ASSERT_EQ(map.getAssignment(row), controller);
    }
};

TEST(MidiTable, IsTheSixtyFourRowsWithTheirLabelsParametersAndStateKeys)
{
    // Label|parameter id|state key. The keys are stored in every saved state and the labels are
    // what the player reads, so the table is pinned here as a whole.
    const char* expected[] = {"Drive|drive|cc_drive",
                              "Output|outputVolume|cc_output",
                              "Gate|gateThreshold|cc_gate",
                              "Boost|boostDb|cc_boost",
                              "Delay Mix|delayMix|cc_delayMix",
                              "Reverb Mix|reverbMix|cc_reverbMix",
                              "Cab Blend|cabBlend|cc_cabBlend",
                              "Cab Pan|cabPan|cc_cabPan",
                              "Cab A Level|cabLevelA|cc_cabLevelA",
                              "Cab B Level|cabLevelB|cc_cabLevelB",
                              "Delay Feedback|delayFeedback|cc_delayFeedback",
                              "Delay Time|delayTimeMs|cc_delayTimeMs",
                              "Reverb Room|reverbRoomSize|cc_reverbRoomSize",
                              "Reverb Damping|reverbDamping|cc_reverbDamping",
                              "Bass|ampBassDb|cc_bass",
                              "Mid|ampMidDb|cc_mid",
                              "Treble|ampTrebleDb|cc_treble",
                              "Presence|ampPresenceDb|cc_presence",
                              "Pitch|pitchShiftSemi|cc_pitch",
                              "Tight Cut|tightLowCutHz|cc_tight",
                              "Wah Freq|wahCenterHz|cc_wahFreq",
                              "Wah Depth|wahDepth|cc_wahDepth",
                              "Kill Depth|killDepth|cc_killDepth",
                              "NAM Blend|namBlend|cc_namBlend",
                              "NAM Full Rig|namFullRig|cc_namFullRig",
                              "Input Trim|inputTrimDb|cc_inputTrim",
                              "Dist On|distEnable|cc_distEnable",
                              "Dist Gain|distGainDb|cc_distGain",
                              "Dist Drive|distDrive|cc_distDrive",
                              "Dist Tone|distTone|cc_distTone",
                              "Dist Mix|distMix|cc_distMix",
                              "Dist Out|distOutputDb|cc_distOut",
                              "Dist Mode|distMode|cc_distMode",
                              "Dist LowCut|distTightHz|cc_distTight",
                              "Dist HiCut|distHiCutHz|cc_distHiCut",
                              "Dist Presence|distPresenceDb|cc_distPresence",
                              "Dist Gate|distGateDb|cc_distGate",
                              "Comp On|compEnable|cc_compEnable",
                              "Comp Thresh|compThreshDb|cc_compThresh",
                              "Comp Ratio|compRatio|cc_compRatio",
                              "Comp Mix|compMix|cc_compMix",
                              "Chorus On|chorusEnable|cc_chorusEnable",
                              "Chorus Rate|chorusRate|cc_chorusRate",
                              "Chorus Depth|chorusDepth|cc_chorusDepth",
                              "Chorus Mix|chorusMix|cc_chorusMix",
                              "Phaser On|phaserEnable|cc_phaserEnable",
                              "Phaser Rate|phaserRate|cc_phaserRate",
                              "Phaser Depth|phaserDepth|cc_phaserDepth",
                              "Phaser Mix|phaserMix|cc_phaserMix",
                              "Flanger On|flangerEnable|cc_flangerEnable",
                              "Flanger Rate|flangerRate|cc_flangerRate",
                              "Flanger Depth|flangerDepth|cc_flangerDepth",
                              "Flanger Mix|flangerMix|cc_flangerMix",
                              "Tremolo On|tremoloEnable|cc_tremoloEnable",
                              "Tremolo Rate|tremoloRate|cc_tremoloRate",
                              "Tremolo Depth|tremoloDepth|cc_tremoloDepth",
                              "PEQ On|peqEnable|cc_peqEnable",
                              "PEQ Low Gain|peqBand1GainDb|cc_peqGain1",
                              "PEQ Mid Gain|peqBand2GainDb|cc_peqGain2",
                              "PEQ High Gain|peqBand3GainDb|cc_peqGain3",
                              "Metro On|metroEnable|cc_metroEnable",
                              "Metro BPM|metroBpm|cc_metroBpm",
                              "Metro Level|metroLevel|cc_metroLevel",
                              "Looper Level|looperLevel|cc_looperLevel"};

    // The second call must return the same object, so the table is one static instance and not a
    // new copy on each call.
    const auto& table = TarnAudioProcessor::getMidiMappableParameters();
    ASSERT_EQ(table.size(), std::size(expected));
    EXPECT_EQ(&table, &TarnAudioProcessor::getMidiMappableParameters()) << "built once";

    // A processor is built only to check that every row's parameter id exists in its tree.
    TarnAudioProcessor processor;
    for (size_t row = 0; row < table.size(); ++row)
    {
        // Label, id and key are joined with '|' so that one string comparison per row pins all
        // three fields.
        EXPECT_EQ(table[row].label + "|" + table[row].parameterId + "|" + table[row].stateKey,
                  juce::String(expected[row]))
            << "row " << row;
        EXPECT_NE(processor.parameters.getParameter(table[row].parameterId), nullptr) << table[row].parameterId;
    }
}

TEST_F(MidiMap, LearningAssignsTheControllerWithoutMovingTheParameterThenTheControllerDrivesIt)
{
    const auto before = plainValue(processor, "drive");
    map.beginMidiLearn(0);
    EXPECT_EQ(map.getMidiLearnIndex(), 0);

    // The learning message comes on channel 3 and the later driving one on channel 16, so neither
    // learning nor driving depends on the channel.
    map.handleMidiControllers(controlChange(7, 100, 3));
    EXPECT_EQ(map.getAssignment(0), 7);
    EXPECT_EQ(map.getMidiLearnIndex(), -1) << "a learn completes once";
    // The value that completes a learn is not applied, so the parameter keeps its value until the
    // next message from that controller.
    EXPECT_EQ(plainValue(processor, "drive"), before);

    // drive: 1..10 in steps of 0.01, linear: 1 + 9 x 100/127 = 8.0866 snaps to 8.09.
    map.handleMidiControllers(controlChange(7, 100, 16));
    // The map spreads 0..127 linearly over the plain range and then snaps to the parameter's step,
    // which is why the expected value is 8.09 and not 8.0866.
    EXPECT_NEAR(plainValue(processor, "drive"), 8.09f, 1e-4f);
}

TEST_F(MidiMap, ASharedControllerDrivesEveryRowAssignedToIt)
{
    learn(0, 7);
    learn(1, 7);
    learn(2, 9);
    const auto gate = plainValue(processor, "gateThreshold");

    map.handleMidiControllers(controlChange(7, 127));
    // Value 127 drives both rows on CC7 to their range ends (drive 10, output 12), while the gate
    // row, learned on CC9, stays where it was.
    EXPECT_FLOAT_EQ(plainValue(processor, "drive"), 10.0f);
    EXPECT_FLOAT_EQ(plainValue(processor, "outputVolume"), 12.0f);
    EXPECT_EQ(plainValue(processor, "gateThreshold"), gate);
    EXPECT_EQ(map.getAssignment(0), 7) << "learning row 1 leaves row 0's assignment";
}

TEST_F(MidiMap, ValuesZeroAndFullGiveEachRowsMinimumAndMaximum)
{
    const auto& table = MidiControllerMap::getMidiMappableParameters();
    for (int row = 0; row < MidiControllerMap::numRows; ++row)
    {
        // Clearing first leaves CC20 on the current row only, so earlier rows are not also driven
        // to their ends.
        map.clearAssignments();
        learn(row, 20);
        // range.start and range.end are plain values, so 0 must land exactly on each row's minimum
        // and 127 on its maximum, whatever the row's skew or step.
        const auto& range = processor.parameters.getParameter(table[(size_t) row].parameterId)->getNormalisableRange();

        map.handleMidiControllers(controlChange(20, 0));
        EXPECT_NEAR(plainValue(processor, table[(size_t) row].parameterId), range.start, 1e-4f)
            << table[(size_t) row].label;
        map.handleMidiControllers(controlChange(20, 127));
        EXPECT_NEAR(plainValue(processor, table[(size_t) row].parameterId), range.end, 1e-4f)
            << table[(size_t) row].label;
    }
}

TEST_F(MidiMap, SwitchesTurnOnFromSixtyFourAndChoicesTakeTheNearestItem)
{
    learn(26, 30); // "Dist On"
    learn(32, 31); // "Dist Mode": 4 items

    // The switch turns on at 64: 63 reads as off and 64 as on.
    const std::pair<int, float> switchCases[]{{0, 0.0f}, {63, 0.0f}, {64, 1.0f}, {127, 1.0f}};
    for (const auto& [value, expected] : switchCases)
    {
        map.handleMidiControllers(controlChange(30, value));
        EXPECT_EQ(plainValue(processor, "distEnable"), expected) << value;
    }

    for (int value = 0; value <= 127; ++value)
    {
        map.handleMidiControllers(controlChange(31, value));
        // A choice takes the nearest of its 4 items: value 21 gives 3 x 21/127 = 0.496, item 0; 22
        // gives 0.52, item 1; 106 gives 2.504, item 3.
        EXPECT_EQ(plainValue(processor, "distMode"), std::round(3.0f * (float) value / 127.0f)) << value;
    }
}

TEST_F(MidiMap, OnlyCompleteControlChangesAreReadAndTheirDataBytesAreMaskedToSevenBits)
{
    map.beginMidiLearn(0);

    juce::MidiBuffer others;
    others.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    others.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 1);
    others.addEvent(juce::MidiMessage::programChange(1, 5), 2);
    others.addEvent(juce::MidiMessage::channelPressureChange(1, 70), 3);
    others.addEvent(juce::MidiMessage::aftertouchChange(1, 60, 70), 4);
    // A control-change status byte with its controller but no value byte, which is two bytes
    // instead of three.
    const juce::uint8 truncated[]{0xB0, 7};
    others.addEvent(truncated, 2, 5);
    // Control-change bytes inside a system-exclusive message must not be read as a control change.
    const juce::uint8 sysex[]{0xF0, 0xB0, 7, 100, 0xF7};
    others.addEvent(sysex, 5, 6);

    map.handleMidiControllers(others);
    EXPECT_EQ(map.getMidiLearnIndex(), 0) << "learning waits for a complete control change";
    EXPECT_EQ(map.getAssignment(0), -1);

    // 0xB5 is a control change on channel 6. 0x87 & 0x7F gives controller 7, and 0xFF & 0x7F gives
    // value 127.
    const juce::uint8 highBits[]{0xB5, 0x87, 0xFF};
    juce::MidiBuffer masked;
    masked.addEvent(highBits, 3, 0);
    map.handleMidiControllers(masked);
    EXPECT_EQ(map.getAssignment(0), 7);

    // The same buffer, now that the learn is done, drives drive to its maximum of 10.
    map.handleMidiControllers(masked);
    EXPECT_FLOAT_EQ(plainValue(processor, "drive"), 10.0f) << "0xFF reads as 127";
}

TEST_F(MidiMap, LearnIndexesOutsideTheTableChangeNothing)
{
    // -1, 64 (one past the last row), 128 and -100 all leave the map with no row armed.
    for (const auto index : {-1, 64, 128, -100})
    {
        map.beginMidiLearn(index);
        EXPECT_EQ(map.getMidiLearnIndex(), -1) << index;
    }
    map.beginMidiLearn(5);
    // An out-of-range index is ignored outright: it neither arms a row nor disarms the row already
    // armed.
    map.beginMidiLearn(64);
    EXPECT_EQ(map.getMidiLearnIndex(), 5) << "an armed row stays armed";
    map.beginMidiLearn(6);
    EXPECT_EQ(map.getMidiLearnIndex(), 6) << "arming another row replaces it";
}

TEST_F(MidiMap, SummaryListsAssignedRowsInTableOrder)
{
    EXPECT_EQ(map.getMidiMappingSummary(), "No MIDI mappings");
    // Row 63 is learned before row 0, yet the summary puts Drive first, so the order comes from
    // the table and not from the order of learning; entries are joined with " | ".
    learn(63, 1);
    learn(0, 7);
    EXPECT_EQ(map.getMidiMappingSummary(), "Drive=CC7 | Looper Level=CC1");
}

TEST(MidiInProcessing, ControllersArriveThroughTheBlockAndTouchNoHeap)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    // Records which parameter indexes the host was told about; the array has 256 slots and is
    // indexed directly by parameter index.
    struct Counter : juce::AudioProcessorListener
    {
        std::array<bool, 256> changed{};
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            changed[(size_t) index] = true;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } hostSide;
    processor.addListener(&hostSide);

    juce::AudioBuffer<float> buffer(2, 512);
    // The copy of the events and the clearing of the buffer happen before the counter is made, so
    // only processBlock falls inside the counter's scope, where no allocation or free may happen.
    auto run = [&](const juce::MidiBuffer& events)
    {
        auto midi = events;
        buffer.clear();
        ScopedAllocationCounter counter;
        processor.processBlock(buffer, midi);
        EXPECT_EQ(counter.allocations(), 0);
        EXPECT_EQ(counter.frees(), 0);
    };

    // Row 1 is Output. Here learning goes through the processor's own interface and the MIDI
    // passed to processBlock, not through a map the test builds itself.
    processor.beginMidiLearn(1);
    run(controlChange(11, 5));
    EXPECT_EQ(processor.getMidiCcAssignment(1), 11);
    EXPECT_EQ(processor.getMidiMappingSummary(), "Output=CC11");

    juce::MidiBuffer late; // an event late in a 512-sample host block still applies
    late.addEvent(juce::MidiMessage::controllerEvent(1, 11, 0), 400);
    run(late);
    // Value 0 sets outputVolume to its minimum, -36, even though the event sits at sample 400 of
    // the block.
    EXPECT_FLOAT_EQ(plainValue(processor, "outputVolume"), -36.0f);

    auto* output = processor.parameters.getParameter("outputVolume");
    EXPECT_TRUE(hostSide.changed[(size_t) output->getParameterIndex()]) << "the host is told";
    // hostSide was declared after the processor, so it is destroyed first; removing it here keeps
    // the processor from holding a pointer to a dead listener.
    processor.removeListener(&hostSide);
}
} // namespace
