#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/// The standalone program's audio and MIDI device dialog, reached from inside the editor.
namespace StandaloneAudioSettings
{
/// Opens the device dialog when `editor`'s top-level component is the framework's standalone
/// window; does nothing otherwise (inside a plug-in host, or an editor without a window).
/// Message thread only. The dialog owns its content and ends, at once, when `editor` is deleted
/// (the window deletes its content just before the device manager the dialog works on); it may
/// also be dismissed before.
void launch(juce::Component& editor, juce::AudioProcessor& processor);
} // namespace StandaloneAudioSettings
