/*
 * Painting is delegated to onPaint; with none set, nothing is drawn.
 */
#include "editor/TarnAudioProcessorEditor.h"

void TarnAudioProcessorEditor::ModuleSurface::paint(juce::Graphics& g)
{
    if (onPaint)
        onPaint(g);
}
