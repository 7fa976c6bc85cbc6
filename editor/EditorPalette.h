#pragma once

#include <juce_graphics/juce_graphics.h>

/// The seven colours the editor's painting, its controls and its look and feel share.
struct EditorPalette
{
    static inline const juce::Colour text{0xfff1e8d8};
    static inline const juce::Colour background{0xff100e0c};
    static inline const juce::Colour muted{0xffa89a88};
    static inline const juce::Colour gold{0xffc49a62};
    static inline const juce::Colour red{0xffd45a3e};
    static inline const juce::Colour outline{0xff514033};
    static inline const juce::Colour panel{0xff211c17};
};
