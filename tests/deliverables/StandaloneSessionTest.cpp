// A player's session with the standalone program, end to end: JUCE's standalone window (the same
// StandaloneFilterWindow and StandalonePluginHolder "Orvel Standalone" runs) around the real
// processor and editor, with its settings file in a temporary folder. It opens, switches pages,
// loads a model and an impulse response from files written here, saves a preset and loads it
// back, quits the way the program does (state into the settings file, window closed, settings
// written), starts again and finds the state restored. Needs a display (xvfb-run under CTest).
#include "editor/TarnAudioProcessorEditor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The window header needs the modules above first, as the framework's standalone app includes it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// Delivers pending messages until done() holds or timeoutMs passes; true when done() held.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        orvel::test::pumpMessages(5);
    }
    return true;
}

// The page buttons sit on the editor itself, not in its scrolled surface.
juce::Button* pageButton(juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

void writeModel(const juce::File& file)
{
    ASSERT_TRUE(file.replaceWithText(R"({"version": "0.5.4", "architecture": "Linear",
        "config": {"receptive_field": 4, "bias": false}, "weights": [0.8, 0.1, -0.05, 0.02],
        "sample_rate": 48000})"));
}

void writeImpulseResponse(const juce::File& file)
{
    juce::AudioBuffer<float> impulse(1, 256);
    for (int i = 0; i < impulse.getNumSamples(); ++i)
        impulse.setSample(0, i, 0.9f * std::pow(0.97f, static_cast<float>(i)) * (i % 2 == 0 ? 1.0f : -0.5f));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(impulse, 0, impulse.getNumSamples()));
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarn";
    options.filenameSuffix = ".settings";
    return options;
}

// One run of the program: what StandaloneFilterApp::initialise builds, and its quit.
struct ProgramRun
{
    explicit ProgramRun(const juce::File& settingsFile) : settings(settingsFile, settingsOptions())
    {
        window = std::make_unique<juce::StandaloneFilterWindow>(
            "Tarn", juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            &settings, false);
        window->setVisible(true);
    }

    TarnAudioProcessor& processor() { return *dynamic_cast<TarnAudioProcessor*>(window->getAudioProcessor()); }
    TarnAudioProcessorEditor& editor()
    {
        return *dynamic_cast<TarnAudioProcessorEditor*>(processor().getActiveEditor());
    }

    // systemRequestedQuit, then shutdown.
    void quit()
    {
        window->pluginHolder->savePluginState();
        window.reset();
        ASSERT_TRUE(settings.saveIfNeeded());
    }

    juce::PropertiesFile settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

juce::MemoryBlock stateOf(TarnAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

bool modelSettled(TarnAudioProcessor& processor)
{
    return processor.isNamLoadIdle() && processor.isNamModelLoaded();
}
} // namespace

TEST(StandaloneSession, PresetRoundTripAndStateRestoredAfterRestart)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("orvel-session-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    const auto settingsFile = folder.getChildFile("Tarn.settings");
    const auto modelFile = folder.getChildFile("amp.nam");
    const auto irFile = folder.getChildFile("cab.wav");
    const auto presetChoice = folder.getChildFile("session"); // the extension comes from the save
    writeModel(modelFile);
    writeImpulseResponse(irFile);

    juce::MemoryBlock stateAtQuit;
    {
        ProgramRun run(settingsFile);
        ASSERT_TRUE(pumpUntil([&] { return run.window->getName() == "Orvel"; }, 5000))
            << "the editor renames the program's window";
        auto& processor = run.processor();
        auto& editor = run.editor();
        EXPECT_TRUE(editor.isShowing());

        for (const auto& [page, index] : {std::pair{"FX", 1}, {"Tools", 2}, {"Amp", 0}})
        {
            auto* button = pageButton(editor, page);
            ASSERT_NE(button, nullptr) << page;
            button->triggerClick();
            EXPECT_TRUE(pumpUntil([&] { return editor.getPageIndex() == index; }, 2000)) << page;
        }

        // "Save Preset" asks for a name first; cancelling it goes no further.
        editor.showSavePresetDialog();
        auto* nameDialog =
            dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
        ASSERT_NE(nameDialog, nullptr);
        EXPECT_EQ(nameDialog->getName(), "Save Preset");
        EXPECT_EQ(nameDialog->getNumButtons(), 2);
        ASSERT_NE(nameDialog->getTextEditor("presetName"), nullptr);
        EXPECT_EQ(nameDialog->getTextEditorContents("presetName"), "MyPreset");
        nameDialog->exitModalState(0);
        EXPECT_TRUE(
            pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000));

        // Through the editor's file actions, as the "Load NAM" and "Load A" choosers hand them over.
        editor.openNamModelFile(modelFile);
        ASSERT_TRUE(editor.openCabinetIrFile(0, irFile)) << processor.getCabinetLoadError();
        ASSERT_TRUE(pumpUntil([&] { return modelSettled(processor); }, 10000)) << processor.getNamStatusText();
        auto* drive = processor.parameters.getParameter("drive");
        drive->setValueNotifyingHost(drive->convertTo0to1(6.5f));

        const auto saved = stateOf(processor);
        ASSERT_EQ(editor.savePresetAs(presetChoice, false), TarnAudioProcessorEditor::PresetSave::written);
        juce::MemoryBlock fileBytes;
        ASSERT_TRUE(presetChoice.withFileExtension(".zandel").loadFileAsData(fileBytes));
        EXPECT_EQ(fileBytes, saved);

        drive->setValueNotifyingHost(drive->convertTo0to1(2.0f));
        processor.clearCabinetIr(0);
        processor.unloadNamModel();
        ASSERT_TRUE(editor.loadPreset(presetChoice.withFileExtension(".zandel"))) << editor.getPresetMessage();
        ASSERT_TRUE(pumpUntil([&] { return modelSettled(processor); }, 10000)) << processor.getNamStatusText();
        EXPECT_EQ(stateOf(processor), saved);
        EXPECT_EQ(processor.getCabinetIrPath(0), irFile.getFullPathName());

        stateAtQuit = stateOf(processor);
        run.quit();
    }

    ASSERT_TRUE(settingsFile.existsAsFile());
    {
        ProgramRun run(settingsFile);
        auto& processor = run.processor();
        ASSERT_TRUE(pumpUntil([&] { return run.window->getName() == "Orvel"; }, 5000));
        ASSERT_TRUE(pumpUntil([&] { return modelSettled(processor); }, 10000)) << processor.getNamStatusText();
        EXPECT_EQ(stateOf(processor), stateAtQuit);
        EXPECT_NEAR(processor.parameters.getRawParameterValue("drive")->load(), 6.5f, 1e-4f);
        EXPECT_EQ(processor.getNamModelPath(), modelFile.getFullPathName());
        EXPECT_EQ(processor.getCabinetIrPath(0), irFile.getFullPathName());
        run.quit();
    }
    folder.deleteRecursively();
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Run as the program does: JUCE treats a process as a standalone app when an application
    // factory is registered, and only then sets up Xlib for threads and its own X error handlers
    // (without a window manager some window properties do not exist, and Xlib's default handler
    // would end the process). The factory is never called: there is no application object here.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
