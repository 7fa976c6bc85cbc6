// The 66 ms timer: the only road by which processor state reaches the screen.
#include "editor/SpectrumAnalyzer.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <cmath>

namespace
{
juce::String fileNameOf(const juce::String& path)
{
    const int slash = std::max(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
    return slash >= 0 ? path.substring(slash + 1) : path;
}

juce::String signedFixed(float value)
{
    return (value >= 0.0f ? "+" : "") + juce::String(value, 2);
}
} // namespace

void TarnAudioProcessorEditor::timerCallback()
{
    const auto path = processor.getBackgroundImagePath();
    if (path != lastBackgroundPath)
    {
        lastBackgroundPath = path;
        auto image = path.isNotEmpty() ? loadBackgroundImage(juce::File(path)) : juce::Image();
        backgroundImage = image.isValid() ? image : getBuiltInBackgroundImage();
        repaint();
    }

    refreshTuner();
    refreshStatus();

    const bool clipping = processor.clipFlag.load();
    clipLabel.setText(clipping ? "CLIP" : "", juce::dontSendNotification);
    clipLabel.setColour(juce::Label::textColourId, juce::Colour(clipping ? 0xffff0000 : 0x00000000));

    if (processor.isLooperRecording())
        looperStateLabel.setText("REC", juce::dontSendNotification);
    else if (processor.isLooperPlaying())
        looperStateLabel.setText("PLAY", juce::dontSendNotification);
    else
        looperStateLabel.setText(processor.getLooperLength() < 1 ? "EMPTY" : "READY", juce::dontSendNotification);

    if (processor.analysisReady.load() != 0)
    {
        std::array<float, 512> block{};
        std::copy(processor.analysisBlock.begin(), processor.analysisBlock.end(), block.begin());
        processor.analysisReady.store(0);
        if (spectrumAnalyzer != nullptr && spectrumAnalyzer->isShowing())
            for (const float sample : block)
                spectrumAnalyzer->pushSample(sample);
    }
    repaint(0, 0, getWidth(), 76);
    if (!inputMeterArea.isEmpty())
        moduleSurface.repaint(inputMeterArea.getUnion(outputMeterArea));
}

void TarnAudioProcessorEditor::refreshTuner()
{
    const float frequency = processor.getTunerFrequency();
    const auto note = processor.getTunerNoteName();
    if (!(frequency > 0.0f) || note == "--")
    {
        tunerNoteLabel.setText("TUNER --", juce::dontSendNotification);
        tunerNoteLabel.setColour(juce::Label::textColourId, juce::Colour(0xffc9d1de));
        tunerDetailLabel.setText("Play a note", juce::dontSendNotification);
        tunerDetailLabel.setColour(juce::Label::textColourId, juce::Colour(0xffaab5c8));
        return;
    }
    const float cents = processor.getTunerCents();
    tunerNoteLabel.setText("TUNER " + note, juce::dontSendNotification);
    const float deviation = std::abs(cents);
    tunerNoteLabel.setColour(juce::Label::textColourId, juce::Colour(deviation < 4.0f    ? 0xff82f5ab
                                                                     : deviation < 10.0f ? 0xffffd56b
                                                                                         : 0xffff7a7a));
    tunerDetailLabel.setText(juce::String(frequency, 2) + " Hz | " + juce::String(cents, 1) + " cents",
                             juce::dontSendNotification);
    tunerDetailLabel.setColour(juce::Label::textColourId, juce::Colour(0xffd7e0ef));
}

void TarnAudioProcessorEditor::refreshStatus()
{
    midiStatusLabel.setText(processor.getMidiMappingSummary(), juce::dontSendNotification);
    undoButton.setEnabled(processor.canUndo());
    redoButton.setEnabled(processor.canRedo());

    const auto background = processor.getBackgroundImagePath();
    backgroundLabel.setText(background.isNotEmpty() ? "Background: " + fileNameOf(background) : "Background: Default",
                            juce::dontSendNotification);

    const auto modelName = fileNameOf(processor.getNamModelPath());
    const bool bypassed = namBypassToggle.getToggleState();
    const bool autoMatch = namAutoMatchToggle.getToggleState();
    const bool fullRig = namFullRigToggle.getToggleState();
    juce::String status = processor.getNamStatusText();
    const bool loaded = processor.isNamModelLoaded();
    if (loaded && bypassed)
        status = "NAM: Bypassed (" + modelName + ")";
    else if (loaded)
        status = "NAM: " + modelName + (autoMatch ? " [Match]" : "") + (fullRig ? " [Full Rig]" : " [Amp Only]") +
                 " [Blend " + juce::String(juce::roundToInt(namBlendSlider.getValue() * 100.0)) + "%]";
    namStatusLabel.setText(status, juce::dontSendNotification);
    namMatchLabel.setText(loaded && autoMatch && !bypassed
                              ? "NAM Match: " + signedFixed(processor.getNamMatchGainDb()) + " dB"
                              : juce::String("NAM Match: --"),
                          juce::dontSendNotification);
}

void TarnAudioProcessorEditor::refreshCabSection()
{
    cabHeaderLabel.setText("Cab Section", juce::dontSendNotification);
    slotALabel.setText("A: " + processor.getCabinetSlotName(0), juce::dontSendNotification);
    slotBLabel.setText("B: " + processor.getCabinetSlotName(1), juce::dontSendNotification);
    if (processor.hasBothCabinetIrFiles())
    {
        alignLabel.setText("Align Corr: " + signedFixed(processor.getCabAlignCorrelation()) +
                               " | B Delay: " + signedFixed(processor.getCabAlignDelayMs()) + " ms",
                           juce::dontSendNotification);
        autoAlignButton.setEnabled(true);
    }
    else
    {
        alignLabel.setText("Align: Load IR A and B", juce::dontSendNotification);
        autoAlignButton.setEnabled(false);
    }
}
