// Needs a display: CTest runs it under Xvfb (label deliverables) with ORVEL_WINDOW_TESTS set;
// elsewhere it is skipped.
#include "EditorControlFinder.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace
{
juce::String idOf(TarnAudioProcessorEditor& editor, const juce::Component* control)
{
    for (const auto& binding : editor.getBindings())
        if (binding.control == control)
            return binding.parameterId;
    return "(unbound)";
}

// Every slider's value box (the number field under a knob or beside a slider) on the shown page.
std::vector<juce::Label*> shownValueBoxes(juce::Component& surface)
{
    std::vector<juce::Label*> boxes;
    for (auto* child : surface.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child); slider != nullptr && slider->isShowing())
            for (auto* part : slider->getChildren())
                if (auto* box = dynamic_cast<juce::Label*>(part); box != nullptr && box->isShowing())
                    boxes.push_back(box);
    return boxes;
}
} // namespace

// With the pointer held still over a value box, a wheel notch delivered as the window delivers it
// (through its peer, to whatever lies under the pointer) scrolls the page and moves no parameter.
TEST(EditorWindow, WheelOverAValueBoxScrollsThePageAndMovesNoParameter)
{
    if (std::getenv("ORVEL_WINDOW_TESTS") == nullptr)
        GTEST_SKIP() << "needs a display: runs under Xvfb with ORVEL_WINDOW_TESTS=1";

    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor(processor);
    editor.stopTimer();
    editor.applySizePreset(1);
    editor.addToDesktop(0);
    editor.setVisible(true);
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    orvel::test::pumpMessages(100);

    auto& viewport = editor.getViewport();
    auto& surface = *viewport.getViewedComponent();
    auto time = juce::Time::currentTimeMillis();
    for (int page = 0; page < 3; ++page)
    {
        editor.showPage(page);
        const auto boxes = shownValueBoxes(surface);
        ASSERT_GE(boxes.size(), 3u) << "page " << page;
        const auto before = orvel::test::parameterValues(processor);
        int scrolled = 0;
        juce::StringArray stuck;
        for (auto* box : boxes)
        {
            const int maxScroll = surface.getHeight() - viewport.getViewHeight();
            const auto centreOnSurface = surface.getLocalPoint(box, box->getLocalBounds().getCentre());
            viewport.setViewPosition(0, juce::jlimit(0, maxScroll, centreOnSurface.y - viewport.getViewHeight() / 2));
            const auto pointer = editor.getLocalPoint(box, box->getLocalBounds().getCentre());
            ASSERT_EQ(editor.getComponentAt(pointer), box) << "page " << page << ": not under the pointer";

            // Down the page while there is room below, else up.
            const bool down = viewport.getViewPositionY() < maxScroll;
            const juce::MouseWheelDetails notch{0.0f, (down ? -50.0f : 50.0f) / 256.0f, false, false, false};
            const int viewBefore = viewport.getViewPositionY();
            time += 250; // apart, as a player's separate notches are
            peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, pointer.toFloat(), time, notch);
            if (viewport.getViewPositionY() != viewBefore && (viewport.getViewPositionY() > viewBefore) == down)
                ++scrolled;
            else
                stuck.add(idOf(editor, box->getParentComponent()) + " (" + box->getText() + ")");
        }
        EXPECT_EQ(scrolled, (int) boxes.size()) << "page " << page << ": " << scrolled << " of " << boxes.size()
                                                << " notches scrolled; stuck over " << stuck.joinIntoString(", ");
        EXPECT_EQ(orvel::test::parameterValues(processor), before) << "page " << page;
    }
    editor.removeFromDesktop();
}
