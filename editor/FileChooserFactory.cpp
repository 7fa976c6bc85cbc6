/*
 * Makes file choosers whose native-dialog choice follows one process-wide flag, which is atomic so
 * any thread may set or read it.
 */
#include "editor/FileChooserFactory.h"

#include <atomic>

namespace
{
std::atomic<bool> nativeDialogsAllowed{true};
} // namespace

std::unique_ptr<juce::FileChooser> FileChooserFactory::make(const juce::String& title, const juce::String& pattern,
                                                            const juce::File& initialFile)
{
    // The framework's constructor takes the initial file before the pattern, the reverse of make's
    // parameter order.
    return std::make_unique<juce::FileChooser>(title, initialFile, pattern, nativeDialogsAllowed.load());
}

void FileChooserFactory::setNativeDialogsAllowed(bool allowed) noexcept
{
    nativeDialogsAllowed.store(allowed);
}

bool FileChooserFactory::areNativeDialogsAllowed() noexcept
{
    return nativeDialogsAllowed.load();
}
