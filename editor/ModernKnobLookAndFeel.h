#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// The editor's look: dark rotary knobs with a tick scale, value arc and pointer; rounded dark
/// buttons with a one-pixel drop shadow; pill switches for toggles; rounded combo boxes with a
/// chevron. Everything else is the framework's V4 look in the editor palette. Installed on the
/// editor, found by every child through it; message thread only.
class ModernKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ModernKnobLookAndFeel();

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    /// The framework's value box, coloured as its own, except that the wheel goes on to the
    /// slider (which uses it, or passes it on to its parent when its wheel is off).
    juce::Label* createSliderTextBox(juce::Slider& slider) override;

    /// The knob of drawRotarySlider in the cell (x, y, width, height), with the hover and press
    /// states given rather than read from the mouse. `sliderPos` is 0..1 between the angles
    /// (radians clockwise from twelve o'clock); `arcColour` is the value arc's colour before any
    /// hover brightening.
    static void drawKnob(juce::Graphics& g, juce::Rectangle<int> cell, float sliderPos, float startAngle,
                         float endAngle, juce::Colour arcColour, bool hovered, bool pressed);
};
