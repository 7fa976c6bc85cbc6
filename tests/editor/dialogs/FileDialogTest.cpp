// The editor's file dialogs for real, on a display (the framework's own dialog, which a test can
// find and dismiss as a component).
#include "../EditorTestSupport.h"
#include "editor/FileChooserFactory.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using ReadOut = TarnAudioProcessorEditor::ReadOut;

// Searches only the direct children of the module surface, and throws rather than returning null,
// so a renamed caption fails the test at once.
juce::Button& button(TarnAudioProcessorEditor& editor, const juce::String& caption)
{
    for (auto* child : editor.getModuleSurface().getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText() == caption)
            return *b;
    throw std::logic_error(("no button " + caption).toStdString());
}

// Null when nothing is modal, or when the modal component is not a file dialog.
juce::FileChooserDialogBox* modalDialog()
{
    return dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
}

// The open file dialog, once the click has put it up.
juce::FileChooserDialogBox* openDialog()
{
    // The click may put the dialog up asynchronously, so messages are pumped first. The wait's
    // result is not checked, so this can still return null, and callers assert on it.
    orvel::test::pumpMessagesUntil([] { return modalDialog() != nullptr; });
    return modalDialog();
}

// Counts visible file dialogs among the desktop's top-level components, which also catches a
// dialog that is still showing without being modal.
int openDialogCount()
{
    int count = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent(i);
            dynamic_cast<juce::FileChooserDialogBox*>(c) != nullptr && c->isVisible())
            ++count;
    return count;
}

// Waits until a dismissed dialog has gone (its window closes asynchronously) and whatever it
// posted has arrived.
bool dialogsClosed()
{
    // The posted messages are pumped only after both conditions hold, so any callback the dialog
    // sent has arrived before the caller checks the state.
    return orvel::test::pumpMessagesUntil(
               [] { return juce::Component::getCurrentlyModalComponent() == nullptr && openDialogCount() == 0; }) &&
           orvel::test::pumpPostedMessages();
}

// Depth-first search that returns the first file browser, including `parent` itself.
juce::FileBrowserComponent* browserOf(juce::Component& parent)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*>(&parent))
        return browser;
    for (auto* child : parent.getChildren())
        if (auto* browser = browserOf(*child))
            return browser;
    return nullptr;
}

struct FileDialogs : testing::Test
{
    // Native dialogs are turned off so the framework's component dialog appears, which these
    // helpers can find and dismiss.
    static void SetUpTestSuite() { FileChooserFactory::setNativeDialogsAllowed(false); }

    // A Uuid in the name keeps each test's directory apart, since the test processes run in
    // parallel.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("orvel-editor-dialogs-" + juce::Uuid().toString());
    TarnAudioProcessor processor;

    // A name of its own per test: the test processes run in parallel.
    void SetUp() override { ASSERT_TRUE(!dir.exists() && dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    // Writes a 64-sample mono WAV at 48 kHz and 24 bits: a single 0.5 sample and then silence. The
    // file is finished when the writer is destroyed on return.
    juce::File wavFile(const juce::String& name)
    {
        auto file = dir.getChildFile(name);
        juce::AudioBuffer<float> buffer(1, 64);
        buffer.clear();
        buffer.setSample(0, 0, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(buffer, 0, 64);
        return file;
    }

    // Everything a finished or abandoned dialog could have changed.
    juce::StringArray visibleState(const TarnAudioProcessorEditor& editor) const
    {
        // The order matters: the editor-closing test reads entries 0 to 3 as the processor's four
        // paths.
        return {processor.getNamModelPath(),
                processor.getCabinetIrPath(0),
                processor.getCabinetIrPath(1),
                processor.getBackgroundImagePath(),
                editor.getReadOut(ReadOut::namStatus).getText(),
                editor.getReadOut(ReadOut::slotA).getText(),
                editor.getReadOut(ReadOut::slotB).getText(),
                editor.getReadOut(ReadOut::background).getText()};
    }
};

// Each button caption maps to the dialog title it must open; "Load IR" opens Slot A's dialog.
const std::pair<const char*, const char*> dialogs[] = {
    {"Load NAM", "Choose NAM model"},
    {"Load A", "Choose cabinet IR for Slot A"},
    {"Load B", "Choose cabinet IR for Slot B"},
    {"Load IR", "Choose cabinet IR for Slot A"},
    {"Load Background", "Choose background image"},
};
} // namespace

TEST_F(FileDialogs, EachDialogOpensWithItsTitleAndCancellingChangesNothing)
{
    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
    for (const auto& [caption, title] : dialogs)
    {
        const auto before = visibleState(*editor);
        // Calls the handler directly instead of simulating a mouse click.
        button(*editor, caption).onClick();
        auto* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << caption;
        EXPECT_EQ(dialog->getName(), title) << caption;

        // A result of 0 dismisses the dialog as cancelled.
        dialog->exitModalState(0);
        EXPECT_TRUE(dialogsClosed()) << caption;
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << caption;
        EXPECT_EQ(visibleState(*editor), before) << caption;
    }
}

// Only the processor's paths are compared, because the read-outs belonged to the editor that was
// destroyed.
TEST_F(FileDialogs, ClosingTheEditorWithADialogOpenClosesItAndCallsNothingBack)
{
    for (const auto& [caption, title] : dialogs)
    {
        auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
        const auto before = visibleState(*editor);
        button(*editor, caption).onClick();
        ASSERT_NE(openDialog(), nullptr) << caption;

        editor.reset();
        EXPECT_TRUE(dialogsClosed()) << caption;
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << caption;
        EXPECT_EQ(openDialogCount(), 0) << caption;
        EXPECT_EQ(processor.getNamModelPath(), before[0]) << caption;
        EXPECT_EQ(processor.getCabinetIrPath(0), before[1]) << caption;
        EXPECT_EQ(processor.getCabinetIrPath(1), before[2]) << caption;
        EXPECT_EQ(processor.getBackgroundImagePath(), before[3]) << caption;
    }
}

TEST_F(FileDialogs, AChosenFileGoesToTheSlotOfTheLastDialogStarted)
{
    const auto wav = wavFile("cab.wav");
    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);

    button(*editor, "Load A").onClick();
    ASSERT_NE(openDialog(), nullptr);
    // The pump waits until Slot B's dialog is modal and it is the only one visible, since the
    // first dialog closes asynchronously.
    button(*editor, "Load B").onClick(); // replaces the first dialog
    orvel::test::pumpMessagesUntil(
        []
        {
            return modalDialog() != nullptr && modalDialog()->getName() == "Choose cabinet IR for Slot B" &&
                   openDialogCount() == 1;
        });
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Choose cabinet IR for Slot B");
    EXPECT_EQ(openDialogCount(), 1);

    auto* browser = browserOf(*dialog);
    ASSERT_NE(browser, nullptr);
    // Pointing the browser at the test directory and then setting the name selects the WAV; a
    // result of 1 confirms the choice.
    browser->setRoot(dir);
    browser->setFileName(wav.getFileName());
    dialog->exitModalState(1);
    EXPECT_TRUE(dialogsClosed());
    // Loading the file may be posted, so the wait continues until Slot B's path is filled in.
    orvel::test::pumpMessagesUntil([&] { return processor.getCabinetIrPath(1).isNotEmpty(); });

    EXPECT_EQ(processor.getCabinetIrPath(1), wav.getFullPathName());
    // Slot A stays empty, which shows the first dialog's choice went nowhere.
    EXPECT_EQ(processor.getCabinetIrPath(0), "");
    EXPECT_EQ(editor->getReadOut(ReadOut::slotB).getText(), "B: cab.wav");
}

TEST_F(FileDialogs, PresetDialogsOpenCancelAndOutliveNoEditor)
{
    using Open = void (*)(TarnAudioProcessorEditor&);
    // Capture-free lambdas convert to the plain function pointer `Open`.
    const std::tuple<const char*, const char*, Open> presetDialogs[] = {
        {"Load Preset", "Load preset", [](TarnAudioProcessorEditor& e) { e.chooseAndLoadPreset(); }},
        {"Save Preset, named", "Save preset", [](TarnAudioProcessorEditor& e) { e.presetNameEntered(1, "rig"); }},
    };
    for (const auto& [action, title, open] : presetDialogs)
    {
        juce::MemoryBlock before;
        // The state is taken once per preset action; the cancelled run comes first, then the run
        // that closes the editor, and both must leave it byte for byte the same.
        processor.getStateInformation(before);
        for (const bool closeEditor : {false, true})
        {
            auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
            open(*editor);
            auto* dialog = openDialog();
            ASSERT_NE(dialog, nullptr) << action;
            EXPECT_EQ(dialog->getName(), title) << action;
            if (closeEditor)
                editor.reset();
            else
                dialog->exitModalState(0);
            EXPECT_TRUE(dialogsClosed()) << action;
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << action;
            EXPECT_EQ(openDialogCount(), 0) << action;
            // The editor still exists only in the cancelled run.
            if (editor != nullptr)
            {
                EXPECT_EQ(editor->getPresetMessage(), "") << action;
            }
            juce::MemoryBlock after;
            processor.getStateInformation(after);
            EXPECT_EQ(after, before) << action << (closeEditor ? ", editor closed" : ", cancelled");
        }
    }
}

// The name typed in "Save Preset" starts the save dialog; the name chosen there is the file
// written. Dots of a name's own survive both, and every preset lands where "*.zandel" finds it.
TEST_F(FileDialogs, PresetNamesWithDotsKeepEveryCharacterThroughBothSaveDialogs)
{
    struct Row
    {
        const char* name; // typed in the name dialog, then chosen in the save dialog
        const char* started;
        const char* written;
    };
    // For example, "Take 3." starts as "Take 3.zandel", and "Clean.old" starts as "Clean.zandel"
    // but is written under its own extension. "Crunch.ZANDEL" is written with a lower-case
    // extension.
    const Row rows[] = {
        {"Rock 2.5", "Rock 2.5.zandel", "Rock 2.5.zandel"},
        {"v1.2 lead", "v1.2 lead.zandel", "v1.2 lead.zandel"},
        {"Take 3.", "Take 3.zandel", "Take 3.zandel"},
        {"Clean.old", "Clean.zandel", "Clean.old"}, // an extension of the player's own choice stays
        {"Lead.zandel", "Lead.zandel", "Lead.zandel"},
        {"Crunch.ZANDEL", "Crunch.zandel", "Crunch.zandel"},
    };
    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
    const juce::WildcardFileFilter loadPresetFilter("*.zandel", "*", "preset files");
    for (const auto& row : rows)
    {
        editor->presetNameEntered(1, row.name);
        auto* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << row.name;
        auto* browser = browserOf(*dialog);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->getSelectedFile(0).getFileName(), row.started) << row.name;

        browser->setRoot(dir);
        browser->setFileName(row.name);
        dialog->exitModalState(1);
        EXPECT_TRUE(dialogsClosed()) << row.name;
        const auto written = dir.getChildFile(row.written);
        orvel::test::pumpMessagesUntil([&] { return written.existsAsFile(); });
        EXPECT_TRUE(written.existsAsFile()) << row.name;
        // The load filter must accept exactly those written files whose names end in ".zandel".
        EXPECT_EQ(loadPresetFilter.isFileSuitable(written), written.getFileName().endsWith(".zandel")) << row.name;
    }
    juce::StringArray expected, found;
    for (const auto& row : rows)
        expected.add(row.written);
    for (const auto& file : dir.findChildFiles(juce::File::findFiles, false))
        found.add(file.getFileName());
    // Sorting both lists makes the comparison independent of the order in which the files are
    // listed, so any extra or renamed file shows up as a difference.
    expected.sort(false);
    found.sort(false);
    EXPECT_EQ(found, expected) << "no preset written under another name";
}
