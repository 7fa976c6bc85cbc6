// Factory presets: the list, what applying one sets, its side effects and its single undo step.

#include "../ProcessorTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using orvel::test::setParameter;

float plain(TarnAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

// Normalised values in getParameters order; comparing two such vectors checks every parameter
// exactly, with no tolerance.
std::vector<float> allValues(TarnAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Moves every parameter away from its default, so a preset that leaves one alone shows it.
void scramble(TarnAudioProcessor& processor)
{
    int index = 0;
    for (auto* parameter : processor.getParameters())
    {
        // The new value is default + 0.41 + 0.017 x index, wrapped into 0..1. Default 0.8 at index
        // 10 gives 1.38, so 0.38. A boolean is flipped instead.
        const auto moved = std::fmod(parameter->getDefaultValue() + 0.41f + 0.017f * (float) index++, 1.0f);
        parameter->setValueNotifyingHost(parameter->isBoolean() ? 1.0f - parameter->getDefaultValue() : moved);
    }
}

// Round-trips the state with both cabinet paths set to files that do not exist, so the slots hold
// paths without loading anything.
void keepMissingSlotPaths(TarnAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    xml->setAttribute("cabIrPathA", "/orvel-missing/a.wav");
    xml->setAttribute("cabIrPathB", "/orvel-missing/b.wav");
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    processor.setStateInformation(blob.getData(), (int) blob.getSize());
}

TEST(FactoryPresetList, IsTheElevenPresetsInOrderWithTheirCategories)
{
    // Each entry is the name, the category and how many parameters the preset sets.
    const std::tuple<const char*, const char*, size_t> expected[]{
        {"Blues Clean", "Clean", 27},       {"British Crunch", "Crunch", 23},   {"Modern Metal Lead", "Lead", 29},
        {"Ambient Pad", "Clean", 29},       {"High Gain Riff", "Lead", 26},     {"Vintage Jazz", "Clean", 26},
        {"Country Slap", "Crunch", 23},     {"Liquid Chorus Lead", "Lead", 20}, {"Phase Pulse Clean", "Clean", 19},
        {"Jet Sweep Rhythm", "Crunch", 18}, {"Studio Sustain", "Utility", 20}};

    const auto presets = TarnAudioProcessor::getFactoryPresets();
    ASSERT_EQ(presets.size(), std::size(expected));
    TarnAudioProcessor processor;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& [name, category, count] = expected[i];
        EXPECT_EQ(presets[i].name, name);
        EXPECT_EQ(presets[i].category, category);
        EXPECT_EQ(presets[i].values.size(), count) << name;
        for (const auto& [id, value] : presets[i].values)
            EXPECT_NE(processor.parameters.getParameter(id), nullptr) << name << ": " << id;
    }
}

TEST(FactoryPresetApply, SetsNamedValuesSnappedAndEveryOtherParameterToItsDefault)
{
    const auto presets = TarnAudioProcessor::getFactoryPresets();
    for (int index = 0; index < (int) presets.size(); ++index)
    {
        // A new processor for each preset, so no preset's result depends on one applied before it.
        TarnAudioProcessor processor;
        scramble(processor);
        processor.applyFactoryPreset(index);

        const auto& values = presets[(size_t) index].values;
        for (auto* parameter : processor.getParameters())
        {
            // Every parameter is assumed to be a ranged parameter, since its range and plain
            // values are needed below.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const auto& range = ranged->getNormalisableRange();
            const auto it = values.find(ranged->paramID);

            // Every named value lies on its parameter's grid; drive is given on 0..1 for 1..10.
            const auto expected = it == values.end()           ? ranged->convertFrom0to1(ranged->getDefaultValue())
                                  : ranged->paramID == "drive" ? it->second * 9.0f + 1.0f
                                                               : it->second;
            // The tolerance scales with the range's width: 1e-4 of drive's span of 9 is 0.0009.
            EXPECT_NEAR(plain(processor, ranged->paramID), expected, 1e-4f * (range.end - range.start))
                << presets[(size_t) index].name << ": " << ranged->paramID;
        }
    }
}

TEST(FactoryPresetApply, BluesCleanAsAPlayerSeesIt)
{
    TarnAudioProcessor processor;
    // namBypass is moved off its default first, so the check below shows that the preset resets
    // it.
    setParameter(processor, "namBypass", 1.0f);
    processor.applyFactoryPreset(0);
    EXPECT_FLOAT_EQ(plain(processor, "drive"), 2.98f);
    EXPECT_EQ(plain(processor, "ampType"), 0.0f) << "Clean";
    EXPECT_EQ(plain(processor, "oversamplingMode"), 1.0f) << "2x";
    EXPECT_EQ(plain(processor, "namBypass"), 0.0f) << "back to its default";
    EXPECT_NEAR(plain(processor, "limiterThreshDb"), -0.3f, 1e-6f);
}

TEST(FactoryPresetApply, UnloadsTheModel)
{
    orvel::test::TempModelFile model(orvel::test::linearModel({1.0f}));
    TarnAudioProcessor processor;
    processor.loadNamModel(orvel::test::pathOf(model));
    // A failed load stops the test here, so the unload check below always starts from a loaded
    // model.
    ASSERT_TRUE(orvel::test::waitForLoads(processor));
    ASSERT_TRUE(processor.isNamModelLoaded());

    processor.applyFactoryPreset(3);
    EXPECT_FALSE(processor.isNamModelLoaded());
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Off");
    EXPECT_EQ(processor.getNamModelPath(), "");
}

TEST(FactoryPresetApply, EmptiesBothCabinetSlots)
{
    // The slots must end up empty both before and after prepareToPlay.
    for (const bool prepared : {false, true})
    {
        TarnAudioProcessor processor;
        if (prepared)
            processor.prepareToPlay(48000.0, 128);
        keepMissingSlotPaths(processor);
        // Shows the restored state kept the missing path, so finding it empty afterwards is due to
        // the preset.
        ASSERT_EQ(processor.getCabinetIrPath(1), "/orvel-missing/b.wav");

        processor.applyFactoryPreset(1);
        EXPECT_EQ(processor.getCabinetIrPath(0), "") << prepared;
        EXPECT_EQ(processor.getCabinetIrPath(1), "") << prepared;
    }
}

TEST(FactoryPresetUndo, OneUndoReturnsEveryParameterAndOneRedoReappliesThePreset)
{
    TarnAudioProcessor processor;
    scramble(processor);
    juce::MemoryBlock flush;
    processor.getStateInformation(flush); // the tree records changes when it is flushed
    const auto before = allValues(processor);

    processor.applyFactoryPreset(2);
    const auto after = allValues(processor);
    ASSERT_NE(after, before);
    ASSERT_TRUE(processor.canUndo());

    // Had the preset's changes joined the earlier step, or been split, one undo would not land here.
    processor.undo();
    EXPECT_EQ(allValues(processor), before);

    processor.redo();
    EXPECT_EQ(allValues(processor), after);

    // A change made after the preset is a step of its own.
    setParameter(processor, "drive", 4.0f);
    // The flush records the drive change as a step of its own, so the undo takes back only that
    // change and leaves the preset's values.
    processor.getStateInformation(flush);
    processor.undo();
    EXPECT_EQ(allValues(processor), after);
}

TEST(FactoryPresetApply, IndexesOutsideTheListChangeNothing)
{
    TarnAudioProcessor processor;
    scramble(processor);
    juce::MemoryBlock flush;
    processor.getStateInformation(flush);
    const auto before = allValues(processor);
    // Recorded so the test can show that rejected indexes add no undo step.
    const auto undoable = processor.canUndo();

    // 11 is one past the last preset; the lowest int is also ignored.
    for (const auto index : {-1, 11, 1000, std::numeric_limits<int>::min()})
    {
        processor.applyFactoryPreset(index);
        EXPECT_EQ(allValues(processor), before) << index;
    }
    EXPECT_EQ(processor.canUndo(), undoable);
    // A fresh processor reports this status, so an unchanged text shows that an ignored index did
    // not unload or reset the model slot.
    EXPECT_EQ(processor.getNamStatusText(), "NAM: Ready to load") << "the model slot is untouched";
}
} // namespace
