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

// The selector works on the standalone window's device manager, which the window destroys right
// after its content, the editor: the dialog must end before that, whether the window closes or
// the program quits with it open. The editor's deletion ends the dialog there and then; an
// asynchronous close would run after the manager is gone.
class EditorBoundSelector : public juce::AudioDeviceSelectorComponent, private juce::ComponentListener
{
public:
    EditorBoundSelector(juce::Component& editorToFollow, juce::AudioDeviceManager& manager, int inputs, int outputs,
                        bool midiOutputs)
        : juce::AudioDeviceSelectorComponent(manager, 0, inputs, 0, outputs, true, midiOutputs, true, false),
          editor(&editorToFollow)
    {
        editorToFollow.addComponentListener(this);
    }

    ~EditorBoundSelector() override
    {
        if (editor != nullptr)
            editor->removeComponentListener(this);
    }

private:
    void componentBeingDeleted(juce::Component& component) override
    {
        component.removeComponentListener(this);
        editor = nullptr;
        // Deletes this selector with its dialog; a modal dialog deleted leaves the modal stack.
        delete findParentComponentOfClass<juce::DialogWindow>();
    }

    juce::Component* editor;
};
} // namespace

void launch(juce::Component& editor, juce::AudioProcessor& processor)
{
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(editor.getTopLevelComponent());
    if (window == nullptr)
        return;

    auto selector = std::make_unique<EditorBoundSelector>(editor, window->getDeviceManager(),
                                                          firstBusChannels(processor, true),
                                                          firstBusChannels(processor, false), processor.producesMidi());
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
