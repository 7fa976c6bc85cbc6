// What the editor draws itself: background picture, header panel, module cards and meters.
#include "editor/EditorDrawing.h"
#include "editor/EditorPalette.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <algorithm>

void TarnAudioProcessorEditor::paint(juce::Graphics& g)
{
    const float W = static_cast<float>(getWidth());
    // The plain fill comes first, so the editor is covered even when no background image is
    // loaded.
    g.fillAll(EditorPalette::background);
    if (backgroundImage.isValid())
    {
        // fillDestination stretches the image over the whole editor. The 214/255 background wash
        // drawn over it dims the picture behind the controls.
        g.drawImage(backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        g.fillAll(EditorPalette::background.withAlpha(static_cast<juce::uint8>(214)));
    }

    // The panel spans y 8..72. That sits inside the top 76 rows the timer repaints, and around the
    // 19..57 strip where headerBounds puts the header controls.
    const auto header = EditorDrawing::makeChamferedPanelPath({8.0f, 8.0f, W - 16.0f, 64.0f}, 10.0f);
    g.setColour(EditorPalette::panel);
    g.fillPath(header);
    g.setColour(EditorPalette::outline);
    g.strokePath(header, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    EditorDrawing::drawEmblem(g, {20.0f, 18.0f, 43.0f, 43.0f}, EditorPalette::gold);

    g.setColour(EditorPalette::text);
    g.setFont(juce::Font(23.0f, juce::Font::bold));
    g.drawText("Orvel", juce::Rectangle<int>(73, 14, 103, 27), juce::Justification::centredLeft, true);
    g.setColour(EditorPalette::gold);
    g.setFont(juce::Font(9.0f, juce::Font::plain));
    g.drawText("AMP / CAB / FX RIG", juce::Rectangle<int>(73, 42, 107, 19), juce::Justification::centredLeft, true);

    const std::array<const juce::TextButton*, 3> pageButtons{&ampPageButton, &fxPageButton, &toolsPageButton};
    // Marks the current page with a 2-px bar 3 px under its button, inset 10 px at each end. A
    // pageIndex outside 0..2 draws no marker.
    if (pageIndex >= 0 && pageIndex < 3)
    {
        const auto b = pageButtons[static_cast<size_t>(pageIndex)]->getBounds().toFloat();
        g.setColour(EditorPalette::red);
        g.fillRoundedRectangle({b.getX() + 10.0f, b.getBottom() + 3.0f, b.getWidth() - 20.0f, 2.0f}, 1.0f);
    }
}

void TarnAudioProcessorEditor::paintModuleCards(juce::Graphics& g)
{
    for (const auto& card : cards)
        EditorDrawing::drawModuleCard(g, {card.x, card.y, card.width, card.height}, card.title);
    // The level meters are drawn only on page 0, where their areas are laid out.
    if (pageIndex == 0)
    {
        EditorDrawing::drawLevelMeter(g, inputMeterArea, processor.getInputPeak(), "IN");
        EditorDrawing::drawLevelMeter(g, outputMeterArea, processor.getOutputPeak(), "OUT");
    }
}
