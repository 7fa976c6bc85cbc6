// Performance controls: window size, jump list, MIDI learn, factory presets, tap tempo and the
// standalone window's title.
#include "editor/TarnAudioProcessorEditor.h"

void TarnAudioProcessorEditor::selectSize()
{
    switch (sizeBox.getSelectedId())
    {
    case 1:
        applySizePreset(0);
        break;
    case 3:
        applySizePreset(2);
        break;
    case 4:
        applySizePreset(3);
        break;
    default:
        applySizePreset(1);
        break;
    }
}

void TarnAudioProcessorEditor::jumpToModule()
{
    const int index = jumpBox.getSelectedId() - 1;
    if (index >= 0 && index < static_cast<int>(cards.size()))
        viewport.setViewPosition(0, std::max(0, cards[static_cast<size_t>(index)].y - 10));
    // A box that kept the card would send no change when the same card is picked again (after the
    // player scrolled away), so that pick would not jump: the box goes back to "Jump to module".
    jumpBox.setSelectedId(0, juce::dontSendNotification);
}

void TarnAudioProcessorEditor::armMidiLearn()
{
    // With nothing selected the first row is armed.
    const int row = std::max(0, midiLearnTargetBox.getSelectedId() - 1);
    if (row < static_cast<int>(TarnAudioProcessor::getMidiMappableParameters().size()))
        processor.beginMidiLearn(row);
    showMidiStatusPrompt("Move a MIDI CC now...");
}

void TarnAudioProcessorEditor::showMidiStatusPrompt(const juce::String& text)
{
    midiStatusPrompt.show(text, processor.getMidiMappingSummary(), juce::Time::getMillisecondCounterHiRes());
    midiStatusLabel.setText(text, juce::dontSendNotification);
}

void TarnAudioProcessorEditor::loadFactoryPreset()
{
    const int row = presetList.getSelectedRow();
    if (row >= 0)
        processor.applyFactoryPreset(row);
}

void TarnAudioProcessorEditor::tapTempo()
{
    const auto bpm = tapTempoCounter.tap();
    if (!bpm)
        return;
    if (auto* parameter = processor.parameters.getParameter("metroBpm"))
        parameter->setValueNotifyingHost(
            parameter->convertTo0to1(parameter->getNormalisableRange().snapToLegalValue(*bpm)));
    showMidiStatusPrompt("Tap tempo: " + juce::String(*bpm, 1) + " BPM");
}

void TarnAudioProcessorEditor::renameStandaloneWindow()
{
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (auto* window = dynamic_cast<juce::DocumentWindow*>(parent))
        {
            window->setName("Orvel");
            return;
        }
}
