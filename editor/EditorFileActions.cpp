// File choosers and the actions behind them: model, impulse responses, background.
#include "editor/background/BackgroundImageReader.h"
#include "editor/FileChooserFactory.h"
#include "editor/ReadOutFormat.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <BinaryData.h>

namespace
{
using FileHandler = std::function<void(TarnAudioProcessorEditor&, const juce::File&)>;

// Replaces the chooser in its slot (which closes a dialog still open there) and starts an open
// dialog whose result goes to `handler`, unless the editor is gone or the player cancelled.
void launchOpenDialog(std::unique_ptr<juce::FileChooser>& slot, TarnAudioProcessorEditor& editor,
                      const juce::String& title, const juce::String& pattern, FileHandler handler)
{
    slot = FileChooserFactory::make(title, pattern);
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeEditor(&editor);
    slot->launchAsync(FileChooserFactory::openFlags,
                      [safeEditor, handler = std::move(handler)](const juce::FileChooser& chooser)
                      {
                          const auto result = chooser.getResult();
                          if (safeEditor != nullptr && result != juce::File())
                              handler(*safeEditor, result);
                      });
}
} // namespace

juce::Image TarnAudioProcessorEditor::getBuiltInBackgroundImage()
{
    // The image cache decodes the embedded PNG once and hands every editor the same image.
    return juce::ImageCache::getFromMemory(OrvelResources::background_png, OrvelResources::background_pngSize);
}

juce::Image TarnAudioProcessorEditor::loadBackgroundImage(const juce::File& file)
{
    // The reader opens the path once and checks that handle: a FIFO or device is refused even
    // when swapped in for a checked file.
    return BackgroundImageReader::load(file);
}

juce::Image TarnAudioProcessorEditor::pictureForStoredPath(const juce::String& path)
{
    // A relative path (from a foreign or damaged state) would resolve against whatever the working
    // folder is, so the picture would depend on where the program was started.
    auto image = juce::File::isAbsolutePath(path) ? loadBackgroundImage(juce::File(path)) : juce::Image();
    return image.isValid() ? image : getBuiltInBackgroundImage();
}

bool TarnAudioProcessorEditor::setBackgroundImageFile(const juce::File& file)
{
    auto image = loadBackgroundImage(file);
    if (!image.isValid())
        return false;
    if (image != backgroundImage)
        backgroundImage = image;
    processor.setBackgroundImagePath(file.getFullPathName());
    refreshStatus();
    repaint();
    return true;
}

void TarnAudioProcessorEditor::clearBackgroundImage()
{
    backgroundImage = getBuiltInBackgroundImage();
    processor.setBackgroundImagePath({});
    refreshStatus();
    repaint();
}

void TarnAudioProcessorEditor::openNamModelFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return;
    processor.loadNamModel(file.getFullPathName());
    refreshStatus();
}

bool TarnAudioProcessorEditor::openCabinetIrFile(int slot, const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    if (!processor.loadCabinetIr(slot, file))
    {
        // The slot keeps what it had; the section's message line says why the file was refused.
        alignLabel.setText(ReadOutFormat::irRefusedText(slot, processor.getCabinetLoadError(), file.getFullPathName()),
                           juce::dontSendNotification);
        return false;
    }
    refreshCabSection();
    return true;
}

bool TarnAudioProcessorEditor::autoAlignB()
{
    if (!processor.autoAlignCabinetB())
    {
        // Without both files the button's own request is the answer; with both, only the
        // processor knows what stopped it.
        alignLabel.setText(processor.hasBothCabinetIrFiles()
                               ? ReadOutFormat::alignmentFailedText(processor.getCabAlignError())
                               : juce::String(ReadOutFormat::alignmentUnavailableText),
                           juce::dontSendNotification);
        return false;
    }
    refreshCabSection();
    return true;
}

void TarnAudioProcessorEditor::chooseBackgroundImage()
{
    launchOpenDialog(backgroundChooser, *this, "Choose background image", "*.png;*.jpg;*.jpeg;*.webp",
                     [](TarnAudioProcessorEditor& editor, const juce::File& file)
                     {
                         if (file.existsAsFile())
                             editor.setBackgroundImageFile(file);
                     });
}

void TarnAudioProcessorEditor::chooseNamModel()
{
    launchOpenDialog(namChooser, *this, "Choose NAM model", "*.nam",
                     [](TarnAudioProcessorEditor& editor, const juce::File& file) { editor.openNamModelFile(file); });
}

void TarnAudioProcessorEditor::chooseCabinetIr(int slot)
{
    // The slot is captured now: a later click on the other slot's button starts a new dialog.
    const int target = slot == 0 ? 0 : 1;
    launchOpenDialog(
        irChooser, *this, target == 0 ? "Choose cabinet IR for Slot A" : "Choose cabinet IR for Slot B", "*.wav",
        [target](TarnAudioProcessorEditor& editor, const juce::File& file) { editor.openCabinetIrFile(target, file); });
}

void TarnAudioProcessorEditor::clearCabinetIr(int slot)
{
    processor.clearCabinetIr(slot);
    refreshCabSection();
}
