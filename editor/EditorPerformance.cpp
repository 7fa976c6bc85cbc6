// Performance controls: window size, MIDI learn, factory presets, tap tempo, snapshots and the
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

void TarnAudioProcessorEditor::armMidiLearn()
{
    const int row = midiLearnTargetBox.getSelectedId() - 1;
    if (row >= 0)
        processor.beginMidiLearn(row);
    refreshStatus();
}

void TarnAudioProcessorEditor::loadFactoryPreset()
{
    const int row = presetList.getSelectedRow();
    if (row < 0)
        return;
    processor.applyFactoryPreset(row);
    refreshCabSection();
    refreshStatus();
}

void TarnAudioProcessorEditor::tapTempo()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (lastTapMs > 0.0)
    {
        const double interval = now - lastTapMs;
        if (interval > 250.0 && interval < 2000.0)
        {
            tapIntervals[tapCount % 4] = interval;
            ++tapCount;
            const int n = std::min(tapCount, 4);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += tapIntervals[i];
            const float bpm = juce::jlimit(30.0f, 300.0f, static_cast<float>(60000.0 / (sum / n)));
            if (auto* parameter = processor.parameters.getParameter("metroBpm"))
                parameter->setValueNotifyingHost(
                    parameter->convertTo0to1(parameter->getNormalisableRange().snapToLegalValue(bpm)));
            midiStatusLabel.setText("Tap tempo: " + juce::String(bpm, 1) + " BPM", juce::dontSendNotification);
        }
        else
        {
            tapCount = 0;
        }
    }
    lastTapMs = now;
}

void TarnAudioProcessorEditor::captureSnapshot(bool intoB)
{
    processor.getStateInformation(intoB ? snapshotB : snapshotA);
}

void TarnAudioProcessorEditor::compareSnapshots()
{
    const auto& snapshot = compareBToggle.getToggleState() ? snapshotB : snapshotA;
    if (snapshot.getSize() > 0)
        processor.setStateInformation(snapshot.getData(), static_cast<int>(snapshot.getSize()));
    refreshCabSection();
    refreshStatus();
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
