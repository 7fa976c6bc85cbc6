// What the editor draws itself: background picture, header panel, module cards and meters.
#include "editor/EditorPalette.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <algorithm>

void TarnAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(EditorPalette::background);
    if (backgroundImage.isValid())
    {
        g.drawImage(backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        g.fillAll(juce::Colour(0xd6100e0c));
    }
    const auto header = juce::Rectangle<float>(8.0f, 8.0f, static_cast<float>(getWidth()) - 16.0f, 64.0f);
    g.setColour(EditorPalette::panel);
    g.fillRoundedRectangle(header, 10.0f);
    g.setColour(EditorPalette::outline);
    g.drawRoundedRectangle(header, 10.0f, 1.0f);
    g.setColour(EditorPalette::text);
    g.setFont(juce::Font(22.0f, juce::Font::bold));
    g.drawText("ORVEL", juce::Rectangle<int>(24, 16, 150, 28), juce::Justification::centredLeft);
    g.setColour(EditorPalette::muted);
    g.setFont(juce::Font(11.0f));
    g.drawText("Tarn amp and effects", juce::Rectangle<int>(24, 42, 150, 18), juce::Justification::centredLeft);
}

void TarnAudioProcessorEditor::paintModuleCards(juce::Graphics& g)
{
    for (const auto& card : cards)
    {
        const auto bounds = juce::Rectangle<int>(card.x, card.y, card.width, card.height).toFloat();
        g.setColour(EditorPalette::panel.withAlpha(0.92f));
        g.fillRoundedRectangle(bounds, 8.0f);
        g.setColour(EditorPalette::outline);
        g.drawRoundedRectangle(bounds.reduced(0.5f), 8.0f, 1.0f);
        g.setColour(EditorPalette::gold);
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.drawText(card.title, juce::Rectangle<int>(card.x + 12, card.y + 4, std::max(0, card.width - 24), 22),
                   juce::Justification::centredLeft, true);
    }
    const auto drawMeter = [&g](juce::Rectangle<int> area, float peak, const juce::String& name)
    {
        if (area.isEmpty())
            return;
        g.setColour(juce::Colour(0xff0d0d0d));
        g.fillRect(area);
        const float fraction = juce::jlimit(0.0f, 1.0f, peak);
        g.setColour(fraction > 0.9f ? EditorPalette::red : EditorPalette::gold);
        g.fillRect(area.withWidth(juce::roundToInt(static_cast<float>(area.getWidth()) * fraction)));
        g.setColour(EditorPalette::text);
        g.setFont(11.0f);
        g.drawText(name, area.reduced(6, 0), juce::Justification::centredLeft);
    };
    drawMeter(inputMeterArea, processor.getInputPeak(), "IN");
    drawMeter(outputMeterArea, processor.getOutputPeak(), "OUT");
}
