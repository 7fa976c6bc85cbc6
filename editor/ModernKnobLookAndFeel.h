#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// The editor's look and feel, installed on the editor and found by every child through it.
/// For now the framework's V4 look with the editor palette's window colours.
class ModernKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ModernKnobLookAndFeel();
};
