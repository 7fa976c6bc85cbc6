#include "editor/ModernKnobLookAndFeel.h"

#include "editor/EditorPalette.h"

ModernKnobLookAndFeel::ModernKnobLookAndFeel()
{
    setColour(juce::ResizableWindow::backgroundColourId, EditorPalette::background);
    setColour(juce::Slider::rotarySliderFillColourId, EditorPalette::red);
    setColour(juce::Slider::thumbColourId, EditorPalette::gold);
    setColour(juce::Label::textColourId, EditorPalette::text);
}
