/*
 * Lists rows as "[category] name" lines, drawing the selected row in white on blue and the others
 * in light grey.
 */
#include "editor/TarnAudioProcessorEditor.h"

int TarnAudioProcessorEditor::PresetListModel::getNumRows()
{
    return static_cast<int>(rows.size());
}

void TarnAudioProcessorEditor::PresetListModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height,
                                                                 bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.fillAll(juce::Colour(0xff3a7bd5));
        g.setColour(juce::Colours::white);
    }
    else
    {
        g.setColour(juce::Colour(0xffc8c8c8));
    }
    g.setFont(13.0f);
    // Colour and font are set before this check, so an out-of-range row draws at most the
    // selection fill and no text.
    if (row < 0 || row >= getNumRows())
        return;
    const auto& preset = rows[static_cast<size_t>(row)];
    g.drawText("[" + preset.category + "] " + preset.name, juce::Rectangle<int>(6, 0, width - 6, height),
               juce::Justification::centredLeft, true);
}
