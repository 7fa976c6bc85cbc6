/*
 * Tests that the editor ties each parameter to one control and keeps the two in step, and checks
 * its layout, its preset list, its background picture, mouse-wheel scrolling, the standalone
 * window rename and repeated construction. Every test builds a TarnAudioProcessorEditor over the
 * fixture's processor and reads its binding table of parameter id and control. The helpers
 * shownValue and moveControl turn sliders, toggles and combo boxes into plain numbers, so one loop
 * can handle every control type. Some tests set parameters or the background path before the
 * editor is built, because the editor is expected to pick up the processor's state when it is
 * constructed.
 */
#include "EditorControlFinder.h"
#include "EditorTestSupport.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace
{
// The one parameter no control shows: the alignment writes it, the player never sets it.
constexpr const char* unboundId = "cabAlignDelayMs";

// gtest builds a new fixture for each test, so every test starts from a processor with default
// parameters and no background path.
struct EditorFixture : testing::Test
{
    TarnAudioProcessor processor;

    // The result is dereferenced unchecked, so the id must name a parameter that the processor's
    // tree holds.
    juce::RangedAudioParameter& parameter(const juce::String& id) { return *processor.parameters.getParameter(id); }

    // A value in the parameter's range, away from its default and from the range's ends.
    static float otherValue(const juce::RangedAudioParameter& p)
    {
        // Choosing the side of 0.5 away from the default keeps the target away from the default.
        // The normalised values 0.77 and 0.21 also stay clear of the range's ends.
        const float normalised = p.getDefaultValue() < 0.5f ? 0.77f : 0.21f;
        // The round trip leaves a value that the parameter gives back unchanged. For a 0 to 2
        // range with step 1 and default 0, 0.77 maps to 1.54 and snaps to 2, and 2 maps back to 2.
        return p.convertFrom0to1(p.convertTo0to1(p.convertFrom0to1(normalised)));
    }
};

// Reports a control in the parameter's plain units: a slider's value, a toggle as 0 or 1, and a
// combo box as its zero-based item index, which matches a choice parameter's index.
double shownValue(juce::Component* control)
{
    if (auto* slider = dynamic_cast<juce::Slider*>(control))
        return slider->getValue();
    if (auto* button = dynamic_cast<juce::ToggleButton*>(control))
        return button->getToggleState() ? 1.0 : 0.0;
    if (auto* box = dynamic_cast<juce::ComboBox*>(control))
        return box->getSelectedItemIndex();
    // Any other control type fails the test, and -1 is returned so the caller's comparison fails
    // too.
    ADD_FAILURE() << "unexpected control type";
    return -1.0;
}

// Synchronous notifications let the binding update the parameter before the call returns, so the
// caller can read the parameter at once. Any other control type is left untouched.
void moveControl(juce::Component* control, double value)
{
    if (auto* slider = dynamic_cast<juce::Slider*>(control))
    {
        slider->setValue(value, juce::sendNotificationSync);
    }
    else if (auto* button = dynamic_cast<juce::ToggleButton*>(control))
    {
        // A toggle is on for any value of 0.5 or more.
        button->setToggleState(value >= 0.5, juce::sendNotificationSync);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*>(control))
    {
        box->setSelectedItemIndex(static_cast<int>(value), juce::sendNotificationSync);
    }
}

// Only the editor's direct children are searched. Throwing when nothing matches makes gtest report
// the test as failed.
juce::Button& audioSettingsButton(TarnAudioProcessorEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            if (button->getButtonText() == "Audio Settings")
                return *button;
    throw std::logic_error("no Audio Settings button");
}
} // namespace

// Every id in ParameterIds::all must be bound once, except the alignment delay, which must not be
// bound at all. No two bindings may share a control.
TEST_F(EditorFixture, EveryParameterButTheAlignmentDelayIsBoundExactlyOnce)
{
    TarnAudioProcessorEditor editor(processor);
    std::map<juce::String, int> count;
    for (const auto& binding : editor.getBindings())
        ++count[binding.parameterId];
    for (const auto id : ParameterIds::all)
    {
        const juce::String name(id.data(), id.size());
        // operator[] creates a zero count for an id that has no binding, so an id left out of the
        // table shows up here as 0.
        EXPECT_EQ(count[name], name == unboundId ? 0 : 1) << name;
    }
    // The per-id counts already add up to all minus one, so a matching total rules out bindings to
    // ids that are not in the list.
    EXPECT_EQ(editor.getBindings().size(), ParameterIds::all.size() - 1);

    std::set<juce::Component*> controls;
    for (const auto& binding : editor.getBindings())
        EXPECT_TRUE(controls.insert(binding.control).second) << binding.parameterId << " shares its control";
}

TEST_F(EditorFixture, ControlsShowTheParameterAndTheParameterFollowsTheControl)
{
    TarnAudioProcessorEditor editor(processor);
    for (const auto& [id, control] : editor.getBindings())
    {
        // For each binding, the parameter is set from the host side and the control must show it.
        // Then the control is moved back to the default and the parameter must follow.
        auto& p = parameter(id);
        const float target = otherValue(p);
        p.setValueNotifyingHost(p.convertTo0to1(target));
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*>(&p) != nullptr;
        const bool isBool = dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr;
        const double expected = isBool ? (target >= 0.5f ? 1.0 : 0.0) : target;
        // The tolerance grows with the size of the value: an expected 200 allows 0.2, while
        // anything of magnitude 1 or less allows 0.001.
        EXPECT_NEAR(shownValue(control), expected, 1e-3 * std::max(1.0, std::abs(expected))) << id << " shown";

        // Back to the default through the control.
        const float defaultValue = p.convertFrom0to1(p.getDefaultValue());
        // A bool's plain default is turned into the 0 or 1 that moveControl takes for a toggle. A
        // choice default is already an index, which the combo box path takes as it is.
        moveControl(control, isBool ? (defaultValue >= 0.5f ? 1.0 : 0.0) : defaultValue);
        EXPECT_NEAR(p.convertFrom0to1(p.getValue()), defaultValue, 1e-3 * std::max(1.0f, std::abs(defaultValue)))
            << id << " followed";
        juce::ignoreUnused(isChoice);
    }
}

// Every toggle needs its caption and every combo box needs its exact items. Anything that is
// neither must be a slider.
TEST_F(EditorFixture, BoundTogglesAndBoxesCarryTheirCaptionsAndItems)
{
    const std::map<juce::String, juce::String> toggleCaptions{{"globalBypass", "Global Bypass"},
                                                              {"namBypass", "NAM Bypass"},
                                                              {"namAutoMatch", "NAM Auto Match"},
                                                              {"namFullRig", "NAM Full Rig"},
                                                              {"widenerEnable", "Widener"},
                                                              {"irPhaseInvert", "IR Phase"},
                                                              {"delaySync", "Delay Sync"},
                                                              {"cabFlipA", "Flip A"},
                                                              {"cabFlipB", "Flip B"},
                                                              {"metalMode", "Metal Mode"},
                                                              {"wahEnable", "Wah"},
                                                              {"wahAuto", "Auto Wah"},
                                                              {"killEnable", "Kill Switch"},
                                                              {"limiterEnabled", "Limiter"},
                                                              {"distEnable", "Dist"},
                                                              {"compEnable", "Comp"},
                                                              {"chorusEnable", "Chorus"},
                                                              {"phaserEnable", "Phaser"},
                                                              {"flangerEnable", "Flanger"},
                                                              {"tremoloEnable", "Tremolo"},
                                                              {"tremoloSync", "Sync"},
                                                              {"peqEnable", "PEQ"},
                                                              {"metroEnable", "Metro"},
                                                              {"metroSync", "Host Sync"}};
    const std::map<juce::String, juce::StringArray> boxItems{
        {"ampType", {"Clean", "Crunch", "Lead"}},
        {"oversamplingMode", {"Off", "2x", "4x"}},
        {"delayDivision", {"1/4", "1/8", "1/8D", "1/8T", "1/16"}},
        {"killRate", {"1/4", "1/8", "1/16", "1/32"}},
        {"distMode", {"Tight", "Brutal", "Fuzz", "Insane"}},
        {"tremoloShape", {"Sine", "Square", "Triangle"}},
        {"tremoloDivision", {"1/4", "1/8", "1/8D", "1/8T", "1/16"}},
        {"metroTimeSig", {"4/4", "3/4", "6/8", "5/4", "7/8"}}};

    TarnAudioProcessorEditor editor(processor);
    int toggles = 0, boxes = 0, sliders = 0;
    for (const auto& [id, control] : editor.getBindings())
    {
        if (auto* toggle = dynamic_cast<juce::ToggleButton*>(control))
        {
            ++toggles;
            // The ASSERT stops the test at the first unknown id, before at() would throw on it.
            ASSERT_TRUE(toggleCaptions.count(id)) << id;
            EXPECT_EQ(toggle->getButtonText(), toggleCaptions.at(id)) << id;
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*>(control))
        {
            ++boxes;
            ASSERT_TRUE(boxItems.count(id)) << id;
            const auto& items = boxItems.at(id);
            // The size is checked with an ASSERT so the loop below never asks the box for an item
            // it lacks.
            ASSERT_EQ(box->getNumItems(), items.size()) << id;
            for (int i = 0; i < items.size(); ++i)
            {
                EXPECT_EQ(box->getItemText(i), items[i]) << id;
                // Item ids are one-based while indices are zero-based, so index 2 must carry id 3.
                EXPECT_EQ(box->getItemId(i), i + 1) << id;
            }
        }
        else
        {
            EXPECT_NE(dynamic_cast<juce::Slider*>(control), nullptr) << id;
            ++sliders;
        }
    }
    // Sliders, toggles and boxes add up to 110 bindings. The counts pin down the type of every
    // control, and not just the total.
    EXPECT_EQ(sliders, 78);
    EXPECT_EQ(toggles, 24);
    EXPECT_EQ(boxes, 8);
}

// The parameters are set before the editor exists, so this test checks the editor's first sync and
// not its response to later changes.
TEST_F(EditorFixture, ChoiceBoxesShowValuesSetBeforeTheEditorOpened)
{
    const std::map<juce::String, std::pair<int, juce::String>> choices{
        {"ampType", {2, "Lead"}},         {"oversamplingMode", {2, "4x"}}, {"delayDivision", {4, "1/16"}},
        {"killRate", {2, "1/16"}},        {"distMode", {3, "Insane"}},     {"tremoloShape", {2, "Triangle"}},
        {"tremoloDivision", {3, "1/8T"}}, {"metroTimeSig", {4, "7/8"}}};
    for (const auto& [id, choice] : choices)
    {
        auto& p = parameter(id);
        // The plain value is the choice index. ampType at 2 should open on its third item, "Lead".
        p.setValueNotifyingHost(p.convertTo0to1(static_cast<float>(choice.first)));
    }
    TarnAudioProcessorEditor editor(processor);
    for (const auto& [id, control] : editor.getBindings())
        if (auto* box = dynamic_cast<juce::ComboBox*>(control))
        {
            // at() throws for a box whose id is not in the map, so the map must cover every bound
            // combo box.
            EXPECT_EQ(box->getSelectedItemIndex(), choices.at(id).first) << id;
            EXPECT_EQ(box->getText(), choices.at(id).second) << id;
        }
}

TEST_F(EditorFixture, KnobsReturnToTheirOpeningValueAndRowsToTheDefault)
{
    auto& drive = parameter("drive");
    // This is a normalised 0.8. The plain value the knob will see is read back through the
    // parameter's conversion.
    drive.setValueNotifyingHost(0.8f);
    const double driveAtOpen = drive.convertFrom0to1(drive.getValue());
    auto& pitch = parameter("pitchShiftSemi");
    pitch.setValueNotifyingHost(0.9f);

    TarnAudioProcessorEditor editor(processor);
    for (const auto& [id, control] : editor.getBindings())
    {
        // Both ids below are assumed to be bound to sliders, because the pointer is used without a
        // null check.
        auto* slider = dynamic_cast<juce::Slider*>(control);
        if (id == "drive")
        {
            ASSERT_TRUE(slider->isDoubleClickReturnEnabled());
            // A double-click on drive must return to the value it had when the editor opened, not
            // to its default.
            EXPECT_NEAR(slider->getDoubleClickReturnValue(), driveAtOpen, 1e-6);
        }
        if (id == "pitchShiftSemi")
        {
            ASSERT_TRUE(slider->isDoubleClickReturnEnabled());
            // pitchShiftSemi was moved to 0.9 before opening, yet a double-click must still return
            // it to the parameter's default.
            EXPECT_NEAR(slider->getDoubleClickReturnValue(), pitch.convertFrom0to1(pitch.getDefaultValue()), 1e-6);
        }
    }
}

TEST_F(EditorFixture, OpensOnAmpAtMediumWithTheHeaderOnTheEditorAndTheRestOnTheSurface)
{
    TarnAudioProcessorEditor editor(processor);
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 660);
    EXPECT_EQ(editor.getPageIndex(), 0);

    juce::StringArray onEditor;
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            onEditor.add(button->getButtonText());
    onEditor.sort(false);
    // sort(false) is case-sensitive, and the joined names must match exactly, so an extra or
    // renamed header button fails the test.
    EXPECT_EQ(onEditor.joinIntoString(","), "Amp,Audio Settings,FX,Tools");
    // Page buttons, size label and box, "Audio Settings", the viewport and the jump box.
    EXPECT_EQ(editor.getNumChildComponents(), 8);

    // Every bound control, the preset list and the analyzer must sit directly on the module
    // surface, not on the editor.
    auto& surface = editor.getModuleSurface();
    for (const auto& binding : editor.getBindings())
        EXPECT_EQ(binding.control->getParentComponent(), &surface) << binding.parameterId;
    EXPECT_EQ(editor.getPresetList().getParentComponent(), &surface);
    EXPECT_EQ(editor.getSpectrumAnalyzer()->getParentComponent(), &surface);

    // Not a standalone program: no audio settings.
    EXPECT_FALSE(audioSettingsButton(editor).isEnabled());

    // The size box's asynchronous change applies Medium once more after construction.
    editor.setSize(700, 500);
    // Resizing the editor by hand must be undone by the message the size box posted during
    // construction. That message only arrives once the message queue is pumped.
    EXPECT_TRUE(orvel::test::pumpMessagesUntil([&] { return editor.getWidth() == 960; }));
    EXPECT_EQ(editor.getWidth(), 960);
    EXPECT_EQ(editor.getHeight(), 660);
}

TEST_F(EditorFixture, PresetListShowsTheFactoryPresetsInOrder)
{
    TarnAudioProcessorEditor editor(processor);
    auto* model = dynamic_cast<TarnAudioProcessorEditor::PresetListModel*>(editor.getPresetList().getModel());
    ASSERT_NE(model, nullptr);
    const auto presets = TarnAudioProcessor::getFactoryPresets();
    // The sizes are asserted first so that the index loop stays in range for both the model and
    // the presets.
    ASSERT_EQ(model->rows.size(), presets.size());
    for (size_t i = 0; i < presets.size(); ++i)
        EXPECT_EQ(model->rows[i].name, presets[i].name);
}

TEST_F(EditorFixture, StartsWithTheBuiltInPictureWithoutAPathOrWithAnUnreadableOne)
{
    {
        TarnAudioProcessorEditor editor(processor);
        // With no path set, the editor shows the built-in picture, whose size is 2816 by 1536.
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816);
        EXPECT_EQ(editor.getBackgroundImage().getHeight(), 1536);
    }
    // A temporary .png that holds text, so the name looks like a picture while its content cannot
    // be read as one.
    const auto bogus = juce::File::createTempFile(".png");
    bogus.replaceWithText("not an image");
    processor.setBackgroundImagePath(bogus.getFullPathName());
    {
        TarnAudioProcessorEditor editor(processor);
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816);
        // Waits for the background load to finish, so that a load completing late cannot swap the
        // picture after this check.
        ASSERT_TRUE(orvel::test::waitForBackground(editor));
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816);
        // Failing to read the file must not clear or change the path stored in the processor.
        EXPECT_EQ(processor.getBackgroundImagePath(), bogus.getFullPathName());
    }
    bogus.deleteFile();
}

// A state from another machine, or a damaged one, can name its picture by a relative path: it
// must not depend on the folder the program runs in, nor be rewritten by merely opening the editor.
TEST_F(EditorFixture, RelativeBackgroundPathShowsTheBuiltInPictureAndStaysAsItWas)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("orvel-relative-bg-" + juce::Uuid().toString());
    // A folder with a unique name, so that a leftover from an earlier run cannot supply the
    // picture.
    ASSERT_TRUE(folder.createDirectory());
    {
        juce::Image picture(juce::Image::ARGB, 40, 30, true);
        juce::FileOutputStream out(folder.getChildFile("rel-bg.png"));
        // A real 40 by 30 picture: if the relative path were resolved against the working folder,
        // the editor would show a 40-pixel-wide image instead of 2816.
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(folder.setAsCurrentWorkingDirectory()); // where "rel-bg.png" would resolve

    processor.setBackgroundImagePath("rel-bg.png"); // as a restored state sets it
    juce::MemoryBlock before, after;
    // The state is captured before the editor opens and compared byte for byte afterwards, so the
    // test fails if opening the editor or its timer rewrites the stored path.
    processor.getStateInformation(before);
    {
        TarnAudioProcessorEditor editor(processor);
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816) << "opened";
        EXPECT_EQ(processor.getBackgroundImagePath(), "rel-bg.png");
        // One timer tick is run directly, so anything the editor does on its timer is covered
        // without waiting.
        editor.timerCallback();
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816) << "after a tick";
    }
    processor.getStateInformation(after);
    EXPECT_EQ(after, before);

    previousFolder.setAsCurrentWorkingDirectory();
    folder.deleteRecursively();
}

// The pages scroll under the pointer: wheel notches over a knob or slider scroll the page and
// move no parameter, whatever control passes under the pointer as the page moves.
TEST_F(EditorFixture, MouseWheelOverAControlScrollsThePageAndMovesNoParameter)
{
    struct Row
    {
        int page;
        const char* id; // the control under the pointer at the first notch
    };
    // Each row names a page and a control on it, covering several parts of the pages.
    const Row rows[] = {{0, "ampBassDb"}, {1, "reverbMix"}, {1, "distDrive"}, {1, "cabLevelA"}, {2, "namBlend"}};
    TarnAudioProcessorEditor editor(processor);
    // The timer is stopped so that nothing but the wheel events moves the view or the parameters
    // while the test runs.
    editor.stopTimer();
    editor.setVisible(true); // as in its window: hit tests find only visible components
    auto& viewport = editor.getViewport();
    // Takes a snapshot of every parameter's value, compared before and after each burst of
    // notches.
    const auto values = [this] { return orvel::test::parameterValues(processor); };
    const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto start = juce::Time::getCurrentTime();
    for (const auto& row : rows)
    {
        editor.showPage(row.page);
        juce::Component* control = nullptr;
        for (const auto& binding : editor.getBindings())
            if (binding.parameterId == row.id)
                control = binding.control;
        ASSERT_NE(control, nullptr) << row.id;
        const int maxScroll = viewport.getViewedComponent()->getHeight() - viewport.getViewHeight();
        // Scrolls until the control sits 40 pixels below the top of the view, clamped to the
        // scroll range. A control at y 30 asks for -10 and gets 0.
        viewport.setViewPosition(0, std::clamp(control->getY() - 40, 0, maxScroll));
        // The pointer stays fixed at the control's centre, in editor coordinates, while the page
        // moves under it.
        const auto pointer = editor.getLocalPoint(control, control->getLocalBounds().getCentre()).toFloat();
        // The hit test must land on the control or on one of its children, or the first notch
        // would not start over the control.
        ASSERT_TRUE(editor.getComponentAt(pointer.toInt()) == control ||
                    control->isParentOf(editor.getComponentAt(pointer.toInt())))
            << row.id;

        // Down the page while there is room below, else up.
        const bool down = viewport.getViewPositionY() < maxScroll;
        // Each notch is about 0.195 of a full wheel step. A negative deltaY scrolls the view down
        // and a positive one scrolls it up.
        const juce::MouseWheelDetails notch{0.0f, (down ? -50.0f : 50.0f) / 256.0f, false, false, false};
        const auto before = values();
        const int viewBefore = viewport.getViewPositionY();
        // The target is found again for each notch, because once the page moves, a different
        // control may lie under the pointer.
        for (int i = 0; i < 12; ++i)
        {
            // Delivered as the window delivers it: to whatever lies under the pointer now.
            auto* target = editor.getComponentAt(pointer.toInt());
            ASSERT_NE(target, nullptr);
            const auto time =
                start + juce::RelativeTime::milliseconds(static_cast<juce::int64>(1000 * (&row - rows) + 40 * i));
            const juce::MouseEvent event(mouse, target->getLocalPoint(&editor, pointer), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                         0.0f, target, target, time, target->getLocalPoint(&editor, pointer), time, 0,
                                         false);
            // Calling the handler directly skips the desktop's dispatch, so the control under the
            // pointer decides for itself what a notch does.
            target->mouseWheelMove(event, notch);
        }
        EXPECT_EQ(values(), before) << row.id;
        EXPECT_NE(viewport.getViewPositionY(), viewBefore) << row.id;
        // The view must have moved, and in the direction chosen above: down when there was room
        // below, up otherwise.
        EXPECT_EQ(viewport.getViewPositionY() > viewBefore, down) << row.id;
    }
}

TEST_F(EditorFixture, StandaloneWindowIsRenamedAfterConstruction)
{
    // The wrappers set the type before they create the processor, which keeps it for life.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    TarnAudioProcessor standaloneProcessor;
    // The next plugin type is static, so it is reset here to keep later processors in this run
    // from being created as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(standaloneProcessor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    juce::DocumentWindow window("Tarn", juce::Colours::black, 0, false);
    auto editor = std::make_unique<TarnAudioProcessorEditor>(standaloneProcessor);
    // Only a standalone processor enables the audio settings button, unlike the plugin case
    // checked above.
    EXPECT_TRUE(audioSettingsButton(*editor).isEnabled());
    window.setContentNonOwned(editor.get(), true);
    // The rename is posted, not applied at once, so right after the content is set the title is
    // still "Tarn".
    EXPECT_EQ(window.getName(), "Tarn");
    EXPECT_TRUE(orvel::test::pumpMessagesUntil([&] { return window.getName() == "Orvel"; }));
    EXPECT_EQ(window.getName(), "Orvel");
    // The window does not own the editor, so the editor is detached here before the window goes
    // away or the editor is replaced.
    window.clearContentComponent();

    // A rename posted for an editor that is gone does nothing.
    juce::DocumentWindow second("Tarn", juce::Colours::black, 0, false);
    editor = std::make_unique<TarnAudioProcessorEditor>(standaloneProcessor);
    second.setContentNonOwned(editor.get(), true);
    second.clearContentComponent();
    // The editor is destroyed before the queue is pumped, so the rename it posted runs with no
    // editor behind it.
    editor.reset();
    ASSERT_TRUE(orvel::test::pumpPostedMessages());
    EXPECT_EQ(second.getName(), "Tarn");
}

TEST_F(EditorFixture, BuiltAndDestroyedTwentyTimesWithAndWithoutAModel)
{
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        ASSERT_NE(dynamic_cast<TarnAudioProcessorEditor*>(editor.get()), nullptr);
        // Two rounds of message pumping run whatever each editor posted while it is still alive,
        // and any such message that fires after it is destroyed is also exercised.
        orvel::test::pumpMessages(2);
    }
    processor.prepareToPlay(48000.0, 256);
    // The build supplies ORVEL_TEST_DATA_DIR, where a small model file lies. Loading runs in the
    // background, which is why the loop below polls.
    processor.loadNamModel(juce::File(ORVEL_TEST_DATA_DIR).getChildFile("linear-small.nam").getFullPathName());
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;
    // Polls every 10 ms, for up to 30 s, until the loader goes idle. The ASSERT below then tells a
    // load that failed apart from one that is still running.
    while (!processor.isNamLoadIdle() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::Thread::sleep(10);
    ASSERT_TRUE(processor.isNamModelLoaded()) << processor.getNamStatusText();
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        ASSERT_NE(dynamic_cast<TarnAudioProcessorEditor*>(editor.get()), nullptr);
        orvel::test::pumpMessages(2);
    }
    processor.releaseResources();
}
