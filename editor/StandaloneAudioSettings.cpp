#include "editor/StandaloneAudioSettings.h"

#include <juce_audio_utils/juce_audio_utils.h>
// The standalone window class is all inline in this header; the shared library is built with the
// plug-in client's settings, so its type here is the very type the standalone program creates.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace StandaloneAudioSettings
{
namespace
{
int firstBusChannels(const juce::AudioProcessor& processor, bool input)
{
    const auto* bus = processor.getBus(input, 0);
    const int channels = bus != nullptr ? bus->getNumberOfChannels() : 0;
    return channels > 0 ? channels : 0;
}
} // namespace

void launch(juce::Component& editor, juce::AudioProcessor& processor)
{
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(editor.getTopLevelComponent());
    if (window == nullptr)
        return;

    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent>(
        window->getDeviceManager(), 0, firstBusChannels(processor, true), 0, firstBusChannels(processor, false), true,
        processor.producesMidi(), true, false);
    selector->setSize(520, 420);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(selector.release());
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = editor.findColour(juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = &editor;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}
} // namespace StandaloneAudioSettings
