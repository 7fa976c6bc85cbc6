// The 66 ms timer: the only road by which processor state reaches the screen.
#include "editor/ReadOutFormat.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <algorithm>

namespace
{
void setLabel(juce::Label& label, const juce::String& text, juce::uint32 colour)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, juce::Colour(colour));
}
} // namespace

void TarnAudioProcessorEditor::timerCallback()
{
    // A drawing finished since the last tick shows now, if the message loop has not shown it; one
    // started below shows at a later tick at the earliest.
    backgroundLoader.deliverFinished();
    const auto path = processor.getBackgroundImagePath();
    if (path != lastBackgroundPath)
    {
        lastBackgroundPath = path;
        drawBackgroundPath(path);
    }

    refreshTuner();
    refreshStatus();

    // Only copies of strings and numbers here; the names and the existence tests are taken when
    // something the cabinet section shows has changed.
    if (cabinetSection.differsFrom(CabinetSectionWatch::read(processor)))
        refreshCabSection();

    const bool clipping = processor.clipFlag.load();
    setLabel(clipLabel, clipping ? "CLIP" : "", clipping ? 0xffff0000 : 0x00000000);

    looperStateLabel.setText(ReadOutFormat::looperWord(processor.isLooperRecording(), processor.isLooperPlaying(),
                                                       processor.getLooperLength()),
                             juce::dontSendNotification);

    moduleSurface.repaint(inputMeterArea.getUnion(outputMeterArea));
    repaint(0, 0, getWidth(), std::min(getHeight(), 76));

    // While the analyser is hidden the block stays marked ready and the audio thread does not
    // refill it, so the display resumes with a complete block.
    if (spectrumAnalyzer != nullptr && spectrumAnalyzer->isVisible() && processor.analysisReady.load() == 1)
    {
        std::array<float, 512> block;
        static_assert(sizeof(block) == sizeof(processor.analysisBlock));
        std::copy(processor.analysisBlock.begin(), processor.analysisBlock.end(), block.begin());
        processor.analysisReady.store(0);
        for (const float sample : block)
            spectrumAnalyzer->pushSample(sample);
    }
}

void TarnAudioProcessorEditor::refreshTuner()
{
    const auto text = ReadOutFormat::tunerText(processor.getTunerNoteName(), processor.getTunerCents(),
                                               processor.getTunerFrequency());
    setLabel(tunerNoteLabel, text.note, text.noteColour);
    setLabel(tunerDetailLabel, text.detail, text.detailColour);
}

void TarnAudioProcessorEditor::refreshStatus()
{
    midiStatusLabel.setText(
        midiStatusPrompt.textFor(processor.getMidiMappingSummary(), juce::Time::getMillisecondCounterHiRes()),
        juce::dontSendNotification);
    undoButton.setEnabled(processor.canUndo());
    redoButton.setEnabled(processor.canRedo());
    backgroundLabel.setText(backgroundLoader.isBusy()
                                ? ReadOutFormat::backgroundDrawingText(backgroundJob.path)
                                : ReadOutFormat::backgroundText(processor.getBackgroundImagePath()),
                            juce::dontSendNotification);

    ReadOutFormat::NamSlotView view;
    view.requestedPath = processor.getNamModelPath();
    view.bypass = namBypassToggle.getToggleState();
    view.autoMatch = namAutoMatchToggle.getToggleState();
    view.fullRig = namFullRigToggle.getToggleState();
    view.statusText = processor.getNamStatusText();
    view.loaded = processor.isNamModelLoaded();
    view.blend = namBlendSlider.getValue();
    view.matchGainDb = processor.getNamMatchGainDb();
    const auto text = ReadOutFormat::namText(view);
    namStatusLabel.setText(text.status, juce::dontSendNotification);
    namMatchLabel.setText(text.match, juce::dontSendNotification);
}

void TarnAudioProcessorEditor::refreshCabSection()
{
    auto values = CabinetSectionWatch::read(processor);
    cabHeaderLabel.setText("Cab Section", juce::dontSendNotification);
    slotALabel.setText("A: " + processor.getCabinetSlotName(0), juce::dontSendNotification);
    slotBLabel.setText("B: " + processor.getCabinetSlotName(1), juce::dontSendNotification);
    const bool both = processor.hasBothCabinetIrFiles();
    // A slot whose stored file was refused says why on the section's message line, as a refused
    // pick does.
    if (values.refusalA.isNotEmpty() || values.refusalB.isNotEmpty())
        alignLabel.setText(values.refusalA.isNotEmpty()
                               ? ReadOutFormat::irRefusedText(0, values.refusalA, values.pathA)
                               : ReadOutFormat::irRefusedText(1, values.refusalB, values.pathB),
                           juce::dontSendNotification);
    else
        alignLabel.setText(both ? ReadOutFormat::alignmentText(values.correlation, values.delayMs)
                                : juce::String(ReadOutFormat::alignmentUnavailableText),
                           juce::dontSendNotification);
    autoAlignButton.setEnabled(both);
    cabinetSection.remember(std::move(values));
}

const juce::Label& TarnAudioProcessorEditor::getReadOut(ReadOut which) const noexcept
{
    switch (which)
    {
    case ReadOut::midiStatus:
        return midiStatusLabel;
    case ReadOut::background:
        return backgroundLabel;
    case ReadOut::namStatus:
        return namStatusLabel;
    case ReadOut::namMatch:
        return namMatchLabel;
    case ReadOut::cabHeader:
        return cabHeaderLabel;
    case ReadOut::slotA:
        return slotALabel;
    case ReadOut::slotB:
        return slotBLabel;
    case ReadOut::alignment:
        return alignLabel;
    case ReadOut::tunerNote:
        return tunerNoteLabel;
    case ReadOut::tunerDetail:
        return tunerDetailLabel;
    case ReadOut::clip:
        return clipLabel;
    case ReadOut::looperState:
        break;
    }
    return looperStateLabel;
}
