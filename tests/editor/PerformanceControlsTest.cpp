/*
 * Drives the editor's performance controls (tap tempo, MIDI learn, looper buttons, factory
 * presets, window size, module jumps, undo and redo, the standalone window title) and checks what
 * each does to the processor. Controls are found in the editor's component tree by text, name or
 * item count, then clicked or selected with notification, and the effect is read from parameters,
 * processor getters or label text. Looper and MIDI learn commands only take effect once the
 * processor runs a block, so those tests call processBlock after clicking. The fixture stops the
 * editor timer, and tests call timerCallback by hand when a refresh is part of what they check.
 */
#include "EditorControlFinder.h"
#include "editor/TapTempo.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using orvel::test::buttonNamed;
using orvel::test::click;
using orvel::test::findOnly;
using orvel::test::parameterValues;

namespace
{
// The tests wrap this in EXPECT_NO_THROW, so a label that cannot be found is reported through a
// throw from findOnly.
juce::Label& labelShowing(juce::Component& root, const juce::String& text)
{
    return findOnly<juce::Label>(root, [&](juce::Label& l) { return l.getText() == text; });
}

// The editor's own timer rewrites the read-outs; these tests look at what one action did.
struct EditorActions : testing::Test
{
    TarnAudioProcessor processor;
    // Declared after the processor so the processor is built first and destroyed last, outliving
    // the editor that refers to it.
    TarnAudioProcessorEditor editor{processor};
    void SetUp() override { editor.stopTimer(); }
};
} // namespace

// Each row starts at 10000 ms with one tap that gives nothing; every interval then advances the
// clock and taps once, e.g. 400 then 600 gives 60000 / 400 = 150, then 60000 / 500 = 120. An
// out-of-range interval yields none and starts over: in the last row 250 resets, 800 alone gives
// 75, and (800 + 400) / 2 = 600 ms gives 100.
TEST(TapTempoCounter, IntervalsGiveTheMeanOfTheLatestFourAndPausesStartOver)
{
    struct Row
    {
        std::vector<double> intervalsMs;
        std::vector<std::optional<float>> bpmAfterEach;
    };
    const std::optional<float> none;
    const Row rows[] = {
        {{500, 500, 500, 500, 500}, {120.0f, 120.0f, 120.0f, 120.0f, 120.0f}},
        {{300}, {200.0f}},
        {{1900}, {60000.0f / 1900.0f}},
        {{250}, {none}}, // both bounds are excluded
        {{2000}, {none}},
        {{400, 600}, {150.0f, 120.0f}},
        // The fifth interval overwrites the first entry: (1000 + 3 x 500) / 4 = 625 ms.
        {{500, 500, 500, 500, 1000}, {120.0f, 120.0f, 120.0f, 120.0f, 96.0f}},
        // After a pause the stale entries no longer count: the mean starts from 1000 alone.
        {{500, 500, 2500, 1000}, {120.0f, 120.0f, none, 60.0f}},
        {{500, 500, 250, 800, 400}, {120.0f, 120.0f, none, 75.0f, 100.0f}},
    };
    for (const auto& row : rows)
    {
        double now = 10000.0;
        // The clock lambda reads now by reference, so advancing now stands in for elapsed time
        // without sleeping.
        TapTempo taps([&] { return now; });
        EXPECT_FALSE(taps.tap().has_value()) << "the first tap only starts the clock";
        for (size_t i = 0; i < row.intervalsMs.size(); ++i)
        {
            now += row.intervalsMs[i];
            const auto bpm = taps.tap();
            // &row - rows is the row's index in the table, naming the failing case.
            ASSERT_EQ(bpm.has_value(), row.bpmAfterEach[i].has_value()) << "row " << &row - rows << " tap " << i + 1;
            if (bpm)
            {
                EXPECT_NEAR(*bpm, *row.bpmAfterEach[i], 1e-3f) << "row " << &row - rows << " tap " << i + 1;
            }
        }
    }
}

TEST_F(EditorActions, TapTempoSetsTheMetronomeTempoAndShowsIt)
{
    struct Row
    {
        double intervalMs;
        std::optional<float> bpm; // metroBpm afterwards, snapped to its 0.1 step; none: unchanged
        const char* label;
    };
    const Row rows[] = {
        {500.0, 120.0f, "Tap tempo: 120.0 BPM"},
        {1900.0, 31.6f, "Tap tempo: 31.6 BPM"},
        {2000.0, {}, "unchanged"},
    };
    for (const auto& row : rows)
    {
        // A fresh processor and editor per row keep earlier taps out of the average and start
        // metroBpm from its default.
        TarnAudioProcessor freshProcessor;
        TarnAudioProcessorEditor freshEditor(freshProcessor);
        freshEditor.stopTimer();
        double now = 5000.0;
        // With the clock replaced, 1900 ms gives 60000 / 1900 = 31.578..., stored as 31.6 on the
        // 0.1 step; 2000 ms is out of range and leaves the parameter at before.
        freshEditor.getTapTempo().setClock([&] { return now; });
        auto* value = freshProcessor.parameters.getRawParameterValue("metroBpm");
        const float before = value->load();
        freshEditor.tapTempo();
        now += row.intervalMs;
        freshEditor.tapTempo();
        if (row.bpm)
        {
            EXPECT_NEAR(value->load(), *row.bpm, 1e-4f) << row.intervalMs;
            EXPECT_NO_THROW(labelShowing(freshEditor, row.label)) << row.intervalMs;
        }
        else
        {
            EXPECT_EQ(value->load(), before) << row.intervalMs;
        }
    }
}

TEST_F(EditorActions, MidiLearnArmsTheChosenRowAndALaterChoiceReplacesIt)
{
    // The processor is prepared before processBlock is called on it by sendController.
    processor.prepareToPlay(48000.0, 256);
    // The learn target box is the only combo box with 64 items.
    auto& targetBox = findOnly<juce::ComboBox>(editor, [](juce::ComboBox& b) { return b.getNumItems() == 64; });
    auto& learn = buttonNamed(editor, "MIDI Learn");
    const auto sendController = [&](int cc)
    {
        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, cc, 64), 0);
        processor.processBlock(audio, midi);
    };

    // Item id 5 is row index 4 and id 9 is row index 8, as the assignment checks below show.
    targetBox.setSelectedId(5, juce::dontSendNotification);
    click(learn);
    EXPECT_NO_THROW(labelShowing(editor, "Move a MIDI CC now..."));
    targetBox.setSelectedId(9, juce::dontSendNotification);
    click(learn);
    // A timer tick redraws the status label; the prompt must survive it while learn is still
    // armed.
    editor.timerCallback();
    EXPECT_NO_THROW(labelShowing(editor, "Move a MIDI CC now...")) << "the prompt outlives a timer tick";
    sendController(21);
    EXPECT_EQ(processor.getMidiCcAssignment(8), 21);
    EXPECT_EQ(processor.getMidiCcAssignment(4), -1) << "the first target was replaced before any controller";
    editor.timerCallback();
    EXPECT_NO_THROW(labelShowing(editor, processor.getMidiMappingSummary())) << "a learned controller shows at once";

    // Nothing selected arms the first row.
    targetBox.setSelectedId(0, juce::dontSendNotification);
    // With id 0 nothing is selected, and learn then arms row 0.
    click(learn);
    sendController(30);
    EXPECT_EQ(processor.getMidiCcAssignment(0), 30);
}

TEST_F(EditorActions, LooperButtonsQueueTheirCommandsInOrder)
{
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> audio(2, 256);
    juce::MidiBuffer midi;
    // The buffer is refilled before each call because processBlock writes its output back into the
    // same buffer.
    const auto block = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                audio.setSample(c, i, 0.1f);
        processor.processBlock(audio, midi);
    };

    click(buttonNamed(editor, "Rec"));
    EXPECT_FALSE(processor.isLooperRecording()) << "queued, not applied on the message thread";
    block();
    EXPECT_TRUE(processor.isLooperRecording());

    click(buttonNamed(editor, "Stop"));
    click(buttonNamed(editor, "Play"));
    block();
    EXPECT_TRUE(processor.isLooperPlaying()) << "stop then play, in the order clicked";
    // The loop holds exactly the one 256-sample block run between Rec and Stop.
    EXPECT_EQ(processor.getLooperLength(), 256);

    click(buttonNamed(editor, "Clear"));
    block();
    EXPECT_FALSE(processor.isLooperPlaying());
    EXPECT_EQ(processor.getLooperLength(), 0);
}

TEST_F(EditorActions, FactoryLoadAppliesTheSelectedRowOnly)
{
    const auto before = parameterValues(processor);
    // With no row selected, loading must leave every parameter value as it was.
    editor.getPresetList().deselectAllRows();
    editor.loadFactoryPreset();
    EXPECT_EQ(parameterValues(processor), before);

    // A second processor given preset 3 directly supplies the expected values for loading row 3
    // through the editor.
    TarnAudioProcessor reference;
    reference.applyFactoryPreset(3);
    editor.getPresetList().selectRow(3);
    editor.loadFactoryPreset();
    EXPECT_EQ(parameterValues(processor), parameterValues(reference));
    EXPECT_NE(parameterValues(processor), before);
}

TEST_F(EditorActions, SizeBoxResizesInPlace)
{
    struct Row
    {
        const char* item;
        int width, height;
    };
    const Row rows[] = {{"Small", 800, 580}, {"Large", 1100, 760}, {"XLarge", 1320, 900}, {"Medium", 960, 660}};
    // The size box is the combo box whose items include "XLarge".
    auto& sizeBox = orvel::test::boxListing(editor, "XLarge");
    // A top-left away from the origin shows that each resize keeps the editor's position.
    editor.setTopLeftPosition(37, 41);
    for (const auto& row : rows)
    {
        for (int i = 0; i < sizeBox.getNumItems(); ++i)
            if (sizeBox.getItemText(i) == row.item)
                sizeBox.setSelectedItemIndex(i, juce::sendNotificationSync);
        EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(37, 41, row.width, row.height)) << row.item;
    }
}

TEST_F(EditorActions, EveryJumpBoxPickScrollsToTenPixelsAboveTheCard)
{
    auto& viewport =
        findOnly<juce::Viewport>(editor, [&](juce::Viewport& v) { return v.getParentComponent() == &editor; });
    auto& jumpBox = findOnly<juce::ComboBox>(editor, [](juce::ComboBox& b)
                                             { return b.getTextWhenNothingSelected() == "Jump to module"; });
    for (int page = 0; page < 3; ++page)
    {
        editor.showPage(page);
        const auto& cards = editor.getCards();
        ASSERT_EQ(jumpBox.getNumItems(), static_cast<int>(cards.size()));
        // The viewed content can be shorter than the view, making this negative; std::max(0,
        // maxScroll) then pins the expected position at 0.
        const int maxScroll = viewport.getViewedComponent()->getHeight() - viewport.getViewHeight();
        for (size_t i = 0; i < cards.size(); ++i)
        {
            // A card at y 5 gives 5 - 10 = -5, clamped to 0; a card below the last scroll position
            // clamps to maxScroll.
            const int expected = std::clamp(cards[i].y - 10, 0, std::max(0, maxScroll));
            // Each pick jumps, the same card picked again after scrolling away included; the
            // popup menu picks with setSelectedId.
            for (const int scrolledTo : {0, 0, maxScroll})
            {
                viewport.setViewPosition(0, scrolledTo);
                // Item ids are one-based, so card i is picked with id i + 1; id 0 means nothing
                // selected.
                jumpBox.setSelectedId(static_cast<int>(i) + 1, juce::sendNotificationSync);
                EXPECT_EQ(viewport.getViewPositionY(), expected) << "page " << page << " card " << i;
                EXPECT_EQ(jumpBox.getSelectedId(), 0) << "ready for the next pick";
                EXPECT_EQ(jumpBox.getText(), "");
            }
        }
    }
}

TEST_F(EditorActions, UndoAndRedoFollowTheUndoManagerAndTheirButtonsShowIt)
{
    auto& undo = buttonNamed(editor, "Undo");
    auto& redo = buttonNamed(editor, "Redo");
    auto* drive = processor.parameters.getRawParameterValue("drive");
    // The timer was stopped in SetUp, so the button states only refresh when timerCallback is
    // called here.
    editor.timerCallback();
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_FALSE(redo.isEnabled());
    const float original = drive->load();
    // onClick is called directly because the button is disabled at this point.
    undo.onClick(); // nothing to undo: nothing happens
    EXPECT_EQ(drive->load(), original);

    processor.parameters.getParameterAsValue("drive").setValue(original + 2.0f);
    editor.timerCallback();
    EXPECT_TRUE(undo.isEnabled());
    click(undo);
    EXPECT_EQ(drive->load(), original);
    editor.timerCallback();
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_TRUE(redo.isEnabled());
    click(redo);
    EXPECT_EQ(drive->load(), original + 2.0f);
}

TEST(StandaloneWindowTitle, OnlyTheStandaloneEditorRenamesItsWindowAndOnlyWhileItExists)
{
    struct Row
    {
        juce::AudioProcessor::WrapperType wrapper;
        const char* title;
    };
    const Row rows[] = {{juce::AudioProcessor::wrapperType_Standalone, "Orvel"},
                        {juce::AudioProcessor::wrapperType_VST3, "Tarn"}};
    for (const auto& row : rows)
    {
        // The wrapper type applies to the next processor built, and is reset straight after so
        // later processors are not tagged with it.
        juce::AudioProcessor::setTypeOfNextNewPlugin(row.wrapper);
        TarnAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        TarnAudioProcessorEditor editor(processor);
        juce::DocumentWindow window("Tarn", juce::Colours::black, 0, false);
        // The window does not own the editor; clearing its content before scope end detaches the
        // editor before either object is destroyed.
        window.setContentNonOwned(&editor, true);
        // A rename is posted: once what was posted has arrived, the title is final.
        ASSERT_TRUE(orvel::test::pumpPostedMessages());
        EXPECT_EQ(window.getName(), row.title);
        window.clearContentComponent();
    }

    // The rename posted by an editor that is gone by the time it runs does nothing.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    TarnAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
    // The editor is destroyed while its rename message is still queued.
    editor.reset();
    // Pumping must deliver that queued rename without it acting on the destroyed editor.
    EXPECT_TRUE(orvel::test::pumpPostedMessages());
}
