// File choosers and the actions behind them: model, impulse responses, background.
#include "editor/BackgroundImageReader.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <BinaryData.h>

juce::Image TarnAudioProcessorEditor::getBuiltInBackgroundImage()
{
    // The image cache decodes the embedded PNG once and hands every editor the same image.
    return juce::ImageCache::getFromMemory(OrvelResources::background_png, OrvelResources::background_pngSize);
}

juce::Image TarnAudioProcessorEditor::loadBackgroundImage(const juce::File& file)
{
    return BackgroundImageReader::load(file);
}

bool TarnAudioProcessorEditor::setBackgroundImageFile(const juce::File& file)
{
    auto image = loadBackgroundImage(file);
    if (!image.isValid())
        return false;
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

void TarnAudioProcessorEditor::chooseBackgroundImage()
{
    backgroundChooser =
        std::make_unique<juce::FileChooser>("Choose background image", juce::File(), "*.png;*.jpg;*.jpeg;*.webp");
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    backgroundChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [safeThis](const juce::FileChooser& chooser)
                                   {
                                       if (safeThis != nullptr && chooser.getResult() != juce::File())
                                           safeThis->setBackgroundImageFile(chooser.getResult());
                                   });
}

void TarnAudioProcessorEditor::chooseNamModel()
{
    namChooser = std::make_unique<juce::FileChooser>("Choose NAM model", juce::File(), "*.nam");
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    namChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                            [safeThis](const juce::FileChooser& chooser)
                            {
                                if (safeThis == nullptr || chooser.getResult() == juce::File())
                                    return;
                                safeThis->processor.loadNamModel(chooser.getResult().getFullPathName());
                                safeThis->refreshStatus();
                            });
}

void TarnAudioProcessorEditor::loadCabinetIrFile(int slot)
{
    irChooser = std::make_unique<juce::FileChooser>(
        slot == 0 ? "Choose cabinet IR for Slot A" : "Choose cabinet IR for Slot B", juce::File(), "*.wav");
    juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
    irChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           [safeThis, slot](const juce::FileChooser& chooser)
                           {
                               if (safeThis == nullptr || chooser.getResult() == juce::File())
                                   return;
                               safeThis->processor.loadCabinetIr(slot, chooser.getResult());
                               safeThis->refreshCabSection();
                           });
}

void TarnAudioProcessorEditor::clearCabinetIr(int slot)
{
    processor.clearCabinetIr(slot);
    refreshCabSection();
}
