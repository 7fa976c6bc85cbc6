// Needs a display: CTest runs it under Xvfb (label deliverables) with ORVEL_WINDOW_TESTS set;
// elsewhere it is skipped.
#include "EditorTestSupport.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>
// After the audio modules it builds on.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if ORVEL_EDITOR_WINDOW_TESTS
#include <X11/Xlib.h>
#endif

namespace
{
bool windowTestsWanted()
{
    return std::getenv("ORVEL_WINDOW_TESTS") != nullptr;
}

// What a window manager would have made on the display. JUCE looks these atoms up once, when the
// message manager starts in main, so this runs before main, as the test program is loaded.
bool createWindowManagerAtoms()
{
#if ORVEL_EDITOR_WINDOW_TESTS
    if (!windowTestsWanted())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
        XInternAtom(display, name, False);
    XSync(display, False);
    XCloseDisplay(display);
    // A JUCE application ignores X errors (a window asking for a property the bare display has
    // never heard of); a test program is no JUCE application, so it says so itself.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return true;
#else
    return false;
#endif
}

const bool windowManagerAtomsMade = createWindowManagerAtoms();

juce::DialogWindow* findDialog(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (dialog->getName() == title)
                return dialog;
    return nullptr;
}

struct OpenDialog
{
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    juce::DialogWindow* dialog = nullptr;
};

// The standalone window around the real processor, its Audio Settings dialog opened through the
// editor's button as a player opens it.
void openAudioSettings(OpenDialog& open)
{
    open.window = std::make_unique<juce::StandaloneFilterWindow>("Orvel", juce::Colours::black, nullptr, false);
    auto* processor = open.window->getPluginHolder()->processor.get();
    ASSERT_NE(processor, nullptr);
    auto* editor = dynamic_cast<TarnAudioProcessorEditor*>(processor->getActiveEditor());
    ASSERT_NE(editor, nullptr);
    juce::Button* settings = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child);
            button != nullptr && button->getName() == "Audio Settings")
            settings = button;
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isEnabled());

    settings->onClick();
    open.dialog = findDialog("Audio Settings");
    ASSERT_NE(open.dialog, nullptr);
}
} // namespace

TEST(StandaloneWindow, AudioSettingsOpensTheDeviceDialog)
{
    if (!windowTestsWanted())
        GTEST_SKIP() << "needs a display: runs under Xvfb with ORVEL_WINDOW_TESTS=1";
    ASSERT_TRUE(windowManagerAtomsMade);

    OpenDialog open;
    ASSERT_NO_FATAL_FAILURE(openAudioSettings(open));
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*>(open.dialog->getContentComponent());
    ASSERT_NE(selector, nullptr);
    // Asked for at 520 x 420; the selector then fits its height to the devices it lists.
    EXPECT_EQ(&selector->deviceManager, &open.window->getDeviceManager());
    EXPECT_FALSE(open.dialog->isResizable());
    EXPECT_TRUE(open.dialog->isUsingNativeTitleBar());

    // Dismissed, the dialog goes away by itself.
    open.dialog->exitModalState(0);
    EXPECT_TRUE(orvel::test::pumpMessagesUntil([&] { return findDialog("Audio Settings") == nullptr; }));
    open.window.reset();
}

TEST(StandaloneWindow, AudioSettingsDialogEndsBeforeTheWindow)
{
    // The window deletes its device manager as it closes, and so does the program as it quits: a
    // dialog still there (open, or dismissed and waiting for its asynchronous deletion) would
    // then work on a deleted manager (a sanitizer's heap-use-after-free, or a crash).
    if (!windowTestsWanted())
        GTEST_SKIP() << "needs a display: runs under Xvfb with ORVEL_WINDOW_TESTS=1";
    ASSERT_TRUE(windowManagerAtomsMade);

    for (const bool dismissedFirst : {false, true})
    {
        SCOPED_TRACE(dismissedFirst ? "dialog dismissed, not yet deleted" : "dialog open");
        OpenDialog open;
        ASSERT_NO_FATAL_FAILURE(openAudioSettings(open));
        if (dismissedFirst)
            open.dialog->exitModalState(0);

        open.window.reset();
        EXPECT_EQ(findDialog("Audio Settings"), nullptr);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // The modal stack's own clean-up and the dismissal's callbacks, all after the window.
        EXPECT_TRUE(orvel::test::pumpPostedMessages());
        EXPECT_EQ(findDialog("Audio Settings"), nullptr);
    }
}
