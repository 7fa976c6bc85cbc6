#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/// The framework draws a clip path's content with the clip paths it finds there, its own
/// included (through inheritance, a class or the content's own attributes): without end. What a
/// clip path holds is drawn unclipped: every element inside one gets clip-path "none", which the
/// framework's look-up finds before anything it would inherit.
namespace SvgClipPathCheck
{
void unclipClipPaths(juce::XmlElement& root);
} // namespace SvgClipPathCheck
