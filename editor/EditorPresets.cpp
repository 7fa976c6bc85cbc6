// Preset files, the A/B snapshots: the editor moves whole state blobs and never looks inside.
#include "editor/FileChooserFactory.h"
#include "editor/PresetFile.h"
#include "editor/TarnAudioProcessorEditor.h"

void TarnAudioProcessorEditor::showSavePresetDialog()
{
    // The last enterModalState argument hands the window to the modal manager to delete on
    // dismissal. The callback therefore reaches it only through safeWindow, and the editor only
    // through safeThis, because either may be gone by then.
    auto* window = new juce::AlertWindow("Save Preset", "Enter preset name", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor("presetName", PresetFile::defaultName, "Name:", false);
    // Return gives 1 (Save) and Escape gives 0, and only 1 continues in presetNameEntered.
    window->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safeThis, safeWindow](int result)
                                {
                                    if (safeThis != nullptr && safeWindow != nullptr)
                                        safeThis->presetNameEntered(result,
                                                                    safeWindow->getTextEditorContents("presetName"));
                                }),
                            true);
}

void TarnAudioProcessorEditor::presetNameEntered(int result, const juce::String& typedName)
{
    if (result != 1)
        return;
    const auto start =
        PresetFile::startFileForName(typedName, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    // Kept in a member, so the chooser outlives the asynchronous dialog that uses it.
    presetChooser = FileChooserFactory::make("Save preset", "*.zandel", start);
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    presetChooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                   juce::FileBrowserComponent::warnAboutOverwriting,
                               [safeThis](const juce::FileChooser& chooser)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->savePresetToFile(chooser);
                               });
}

void TarnAudioProcessorEditor::savePresetToFile(const juce::FileChooser& chooser)
{
    const auto chosen = chooser.getResult();
    // A default File is the chooser's cancel result.
    if (chosen == juce::File())
        return;
    // The chooser has asked about replacing the file it returned, but not about the one the
    // added extension names.
    if (savePresetAs(chosen, true) != PresetSave::needsConfirmation)
        return;
    const auto target = PresetFile::withDefaultExtension(chosen);
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                     .withTitle("Save Preset")
                                     .withMessage(target.getFileName() + " already exists. Replace it?")
                                     .withButton("Replace")
                                     .withButton("Cancel"),
                                 [safeThis, target](int result)
                                 {
                                     // Passing target as the chosen file makes target == chosen in
                                     // savePresetAs, so the replace goes ahead.
                                     if (safeThis != nullptr && result == 1)
                                         safeThis->savePresetAs(target, true);
                                 });
}

TarnAudioProcessorEditor::PresetSave TarnAudioProcessorEditor::savePresetAs(const juce::File& chosen,
                                                                            bool replaceConfirmed)
{
    // Cleared first, so a problem from an earlier attempt is not left behind after a save that
    // succeeds.
    presetMessage.clear();
    const auto target = PresetFile::withDefaultExtension(chosen);
    // An existing file is overwritten only when replacement was confirmed for exactly that file.
    // Otherwise the caller is asked to confirm, and nothing is written.
    if (target.exists() && !(replaceConfirmed && target == chosen))
        return PresetSave::needsConfirmation;
    const auto problem = PresetFile::write(processor, target);
    if (problem.isNotEmpty())
    {
        showPresetProblem("Save Preset", problem);
        return PresetSave::failed;
    }
    return PresetSave::written;
}

void TarnAudioProcessorEditor::chooseAndLoadPreset()
{
    // No start location is given, unlike the save chooser.
    presetChooser = FileChooserFactory::make("Load preset", "*.zandel");
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    presetChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [safeThis](const juce::FileChooser& chooser)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->loadPresetFromFile(chooser);
                               });
}

void TarnAudioProcessorEditor::loadPresetFromFile(const juce::FileChooser& chooser)
{
    if (chooser.getResult() != juce::File())
        loadPreset(chooser.getResult());
}

bool TarnAudioProcessorEditor::loadPreset(const juce::File& file)
{
    presetMessage.clear();
    juce::MemoryBlock blob;
    // A non-empty problem string means nothing is applied and the current state stays as it was.
    const auto problem = PresetFile::read(file, blob);
    if (problem.isNotEmpty())
    {
        showPresetProblem("Load Preset", problem);
        return false;
    }
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // Refreshes the cabinet labels and status at once instead of waiting for the next timer tick,
    // returning true only when the state was applied.
    refreshCabSection();
    refreshStatus();
    return true;
}

void TarnAudioProcessorEditor::showPresetProblem(const juce::String& title, const juce::String& message)
{
    presetMessage = message;
    // Without a window (a host that has not shown the editor yet, or tests) there is no one to
    // read a box; the text stays in presetMessage.
    if (isShowing())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}

void TarnAudioProcessorEditor::captureSnapshot(bool intoB)
{
    // Stores the whole processor state blob in slot B or A.
    processor.getStateInformation(intoB ? snapshotB : snapshotA);
}

void TarnAudioProcessorEditor::applySnapshot()
{
    const auto& snapshot = compareBToggle.getToggleState() ? snapshotB : snapshotA;
    // A slot never captured is empty, so picking it leaves the current state untouched.
    if (snapshot.isEmpty())
        return;
    processor.setStateInformation(snapshot.getData(), static_cast<int>(snapshot.getSize()));
    refreshCabSection();
    refreshStatus();
}
