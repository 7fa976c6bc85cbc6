#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

/// Builds the editor's file choosers: title, initial file (none unless given), the pattern, and
/// the platform's own dialog where it has one. Message thread.
class FileChooserFactory
{
public:
    /// Flags of every open dialog: one existing file, no folder.
    static constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    static std::unique_ptr<juce::FileChooser> make(const juce::String& title, const juce::String& pattern,
                                                   const juce::File& initialFile = {});

    /// False: choosers made from now on use the framework's own dialog even where a native one
    /// exists (tests under a virtual display find and dismiss it as a component). Default true.
    static void setNativeDialogsAllowed(bool allowed) noexcept;
    static bool areNativeDialogsAllowed() noexcept;
};
