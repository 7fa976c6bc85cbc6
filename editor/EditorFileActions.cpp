// File choosers and the actions behind them: model, impulse responses, background.
#include "editor/EditorLayoutMath.h"
#include "editor/FileChooserFactory.h"
#include "editor/ReadOutFormat.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "editor/background/BackgroundImageReader.h"

#include <BinaryData.h>
#include <algorithm>
#include <cmath>
#include <utility>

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

juce::Image TarnAudioProcessorEditor::loadBackgroundImage(const juce::File& file, const SvgBackgroundReader::View& view,
                                                          const StopSignal* stop)
{
    // The reader opens the path once and checks that handle: a FIFO or device is refused even
    // when swapped in for a checked file.
    return BackgroundImageReader::load(file, view, stop);
}

SvgBackgroundReader::View TarnAudioProcessorEditor::backgroundView()
{
    // Drawn once for every window size and display the editor may be shown on: the largest
    // window, at twice the largest display scale, seen at each size's width-to-height ratio.
    double scale = 1.0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        scale = std::max(scale, display.scale);
    scale = std::min(scale, 4.0);
    SvgBackgroundReader::View view;
    view.minAspect = HUGE_VAL;
    view.maxAspect = 0;
    for (int size = 0; size < 4; ++size)
    {
        const auto window = EditorLayoutMath::windowSize(size);
        view.width = std::max(view.width, static_cast<int>(std::ceil(window.x * 2 * scale)));
        view.height = std::max(view.height, static_cast<int>(std::ceil(window.y * 2 * scale)));
        view.minAspect = std::min(view.minAspect, static_cast<double>(window.x) / window.y);
        view.maxAspect = std::max(view.maxAspect, static_cast<double>(window.x) / window.y);
    }
    return view;
}

void TarnAudioProcessorEditor::drawBackgroundPath(const juce::String& path)
{
    // A relative path (from a foreign or damaged state) would resolve against whatever the working
    // folder is, so the picture would depend on where the program was started. Until the file's
    // picture is drawn, and when it does not load, the built-in one shows.
    if (backgroundImage != getBuiltInBackgroundImage())
    {
        backgroundImage = getBuiltInBackgroundImage();
        repaint();
    }
    if (!juce::File::isAbsolutePath(path))
    {
        backgroundLoader.cancel();
        backgroundJob = {};
        return;
    }
    backgroundJob = {backgroundLoader.load(juce::File(path)), false, false, path};
}

void TarnAudioProcessorEditor::setBackgroundImageFile(const juce::File& file)
{
    const bool supersedes = backgroundLoader.isBusy() && !backgroundJob.chosen;
    backgroundJob = {backgroundLoader.load(file), true, supersedes || backgroundJob.supersededPath,
                     file.getFullPathName()};
    refreshStatus();
}

void TarnAudioProcessorEditor::backgroundFinished(int job, const juce::Image& picture)
{
    if (job != backgroundJob.id)
        return;
    const auto finished = std::exchange(backgroundJob, {});
    if (finished.chosen)
    {
        if (picture.isValid())
        {
            backgroundImage = picture;
            processor.setBackgroundImagePath(finished.path);
            // Shown already: the timer need not draw the same file again.
            lastBackgroundPath = finished.path;
            repaint();
        }
        else if (finished.supersededPath)
            drawBackgroundPath(lastBackgroundPath);
    }
    else if (picture.isValid())
    {
        backgroundImage = picture;
        repaint();
    }
    refreshStatus();
}

void TarnAudioProcessorEditor::clearBackgroundImage()
{
    backgroundLoader.cancel();
    backgroundJob = {};
    backgroundImage = getBuiltInBackgroundImage();
    processor.setBackgroundImagePath({});
    // Acted on here: the timer must not take the emptied path for one set elsewhere, which would
    // supersede a picture chosen right after.
    lastBackgroundPath = {};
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
