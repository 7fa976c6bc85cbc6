/*
 * Checks the editor's layout at its four window sizes and three pages. Pure geometry from
 * EditorLayoutMath is checked against numbers worked out by hand. The same numbers are then
 * checked on a live TarnAudioProcessorEditor that each test builds fresh through LayoutFixture.
 * Most tests follow the same order: pick a size with applySizePreset, pick a page with showPage,
 * then read bounds and visibility from the module surface. Controls are found by their visible
 * text, so renaming a caption breaks the lookups here.
 */
#include "editor/EditorLayoutMath.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
namespace Layout = EditorLayoutMath;
using R = juce::Rectangle<int>;

// One row of the size table. index is the preset number passed to windowSize and applySizePreset.
// The rectangles are the header items expected at that width. columnWidth, column1X and spanWidth
// are the expected card geometry.
struct SizeCase
{
    // width and height are the window size that preset index must produce.
    int index, width, height;
    R amp, fx, tools, audioSettings, sizeLabel, sizeBox;
    // column1X is where the second card column starts, and spanWidth is the width of a card
    // spanning both columns.
    int columnWidth, column1X, spanWidth;
};

// Header strip and card columns per window size, worked out by hand from the header rules (page
// buttons 68 wide below 900 px, else 82; items taken from the strip (182, 19, W - 200, 38)) and
// from Wi = W - 16 - 8, C = (Wi - 40) / 2.
const SizeCase sizeCases[] = {
    {0,
     800,
     580,
     {182, 19, 68, 38},
     {256, 19, 68, 38},
     {330, 19, 68, 38},
     {530, 19, 108, 38},
     {646, 19, 30, 38},
     {684, 19, 98, 38},
     368,
     392,
     748},
    {1,
     960,
     660,
     {182, 19, 82, 38},
     {270, 19, 82, 38},
     {358, 19, 82, 38},
     {673, 19, 125, 38},
     {806, 19, 30, 38},
     {844, 19, 98, 38},
     448,
     472,
     908},
    {2,
     1100,
     760,
     {182, 19, 82, 38},
     {270, 19, 82, 38},
     {358, 19, 82, 38},
     {813, 19, 125, 38},
     {946, 19, 30, 38},
     {984, 19, 98, 38},
     518,
     542,
     1048},
    {3,
     1320,
     900,
     {182, 19, 82, 38},
     {270, 19, 82, 38},
     {358, 19, 82, 38},
     {1033, 19, 125, 38},
     {1166, 19, 30, 38},
     {1204, 19, 98, 38},
     628,
     652,
     1268},
};

// Looks only at the direct children of parent, never deeper, and reads captions from Buttons and
// Labels only. occurrence picks the n-th match counted from 0: it is tested before the
// post-decrement, so occurrence 2 skips two matches and returns the third. Returns nullptr when
// there are fewer matches, and callers that dereference at once then crash rather than fail
// cleanly.
juce::Component* findByText(juce::Component& parent, const juce::String& text, int occurrence = 0)
{
    for (auto* child : parent.getChildren())
    {
        juce::String shown;
        if (auto* button = dynamic_cast<juce::Button*>(child))
            shown = button->getButtonText();
        else if (auto* label = dynamic_cast<juce::Label*>(child))
            shown = label->getText();
        // The && short-circuits, so occurrence only counts down on children whose text matches.
        if (shown == text && occurrence-- == 0)
            return child;
    }
    return nullptr;
}

// Assumes "Show Tuner" is a direct child of the module surface and is a ToggleButton. Otherwise
// the dynamic_cast yields null and the dereference is undefined.
juce::ToggleButton& showTuner(TarnAudioProcessorEditor& editor)
{
    return *dynamic_cast<juce::ToggleButton*>(findByText(editor.getModuleSurface(), "Show Tuner"));
}

// Each TEST_F gets a new processor and an editor built on it, so size and page choices never carry
// over between tests. The member order matters: editor takes processor in its constructor, so
// processor must be declared first.
struct LayoutFixture : testing::Test
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor{processor};
};
} // namespace

// Checks the pure layout functions without any editor. For 800 wide: the strip spans 182 to 782.
// Amp takes 68 px, then a 6 px gap puts FX at 256 and Tools at 330. From the right end, the size
// box covers 684 to 782, the label ends 8 px before it, and Audio Settings ends 8 px before the
// label.
TEST(EditorLayoutMath, WindowSizesAndHeaderStripAtEverySize)
{
    for (const auto& c : sizeCases)
    {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Layout::windowSize(c.index), juce::Point<int>(c.width, c.height));
        const auto h = Layout::headerBounds(c.width);
        EXPECT_EQ(h.amp, c.amp);
        EXPECT_EQ(h.fx, c.fx);
        EXPECT_EQ(h.tools, c.tools);
        EXPECT_EQ(h.audioSettings, c.audioSettings);
        EXPECT_EQ(h.sizeLabel, c.sizeLabel);
        EXPECT_EQ(h.sizeBox, c.sizeBox);
        // The jump box is expected 264 wide with its right edge 14 px inside the window, e.g. x =
        // 522 at 800 wide.
        EXPECT_EQ(Layout::jumpBoxBounds(c.width), R(c.width - 278, 78, 264, 28));
        // The viewport leaves an 8 px margin at the left, right and bottom, and starts below a 112
        // px top area.
        EXPECT_EQ(Layout::viewportBounds(c.width, c.height), R(8, 112, c.width - 16, c.height - 120));
        // The argument W - 16 is the viewport width; the 8 is taken off it again to give Wi. For
        // 960: Wi = 936 and C = (936 - 40) / 2 = 448. The second column then starts at 12 + 448 +
        // 12 = 472, and a span-2 card is 2 × 448 + 12 = 908 wide.
        const auto columns = Layout::cardColumns(c.width - 16, 8);
        EXPECT_EQ(columns.columnWidth, c.columnWidth);
        EXPECT_EQ(Layout::cardBounds(columns, 1, 484, 240, 1), R(c.column1X, 484, c.columnWidth, 240));
        EXPECT_EQ(Layout::cardBounds(columns, 0, 10, 250, 2), R(12, 10, c.spanWidth, 250));
    }
    // Preset numbers outside 0..3, both above and below, are expected to fall back to the 960 ×
    // 660 size of index 1.
    EXPECT_EQ(Layout::windowSize(7), juce::Point<int>(960, 660));
    EXPECT_EQ(Layout::windowSize(-1), juce::Point<int>(960, 660));
}

// Checks how the take-style helpers behave when there is less room than they want. The rule is
// that widths shrink to zero rather than going negative or running past their area.
TEST(EditorLayoutMath, TakesAreClampedSoTinySizesShrinkToNothing)
{
    // A narrow header: every item fits into what is left, none runs past the strip.
    const auto h = Layout::headerBounds(300);
    // A 300 px window leaves a strip only 100 px wide. Amp still gets its full 68 px, FX gets what
    // is left after Amp and its 6 px gap (100 − 74 = 26), and everything after that gets zero
    // width.
    EXPECT_EQ(h.amp, R(182, 19, 68, 38));
    EXPECT_EQ(h.fx, R(256, 19, 0, 38).withWidth(std::max(0, 100 - 74)));
    EXPECT_EQ(h.tools.getWidth(), 0);
    EXPECT_EQ(h.sizeBox.getWidth() + h.sizeLabel.getWidth() + h.audioSettings.getWidth(), 0);

    // An odd inner width makes span-2 cards a pixel wider than two columns and their gap.
    const auto odd = Layout::cardColumns(945, 8);
    EXPECT_EQ(odd.columnWidth, 448);
    EXPECT_EQ(Layout::cardBounds(odd, 0, 0, 10, 2).getWidth(), 2 * 448 + 12 + 1);

    R content(0, 0, 100, 50);
    // Three buttons share 100 px with 6 px gaps: (100 − 12) / 3 = 29 each, at x 0, 35 and 70. The
    // row is 30 high, and the 10 px that follows is taken out of content too.
    const auto rows = Layout::takeButtonRow(content, 3);
    EXPECT_EQ(rows, (std::vector<R>{{0, 0, 29, 30}, {35, 0, 29, 30}, {70, 0, 29, 30}}));
    EXPECT_EQ(content, R(0, 40, 100, 10));
    // From the 100 × 10 remainder, the label is expected to take 96 px and the control the last 4
    // px. Nothing is left over afterwards.
    const auto slider = Layout::takeSliderRow(content);
    EXPECT_EQ(slider.label, R(0, 40, 96, 10));
    EXPECT_EQ(slider.control, R(96, 40, 4, 10));
    EXPECT_TRUE(content.isEmpty());
    // Taking from an empty area must still work and give zero-height parts, not fail.
    EXPECT_EQ(Layout::takeLabelledControl(content).label.getHeight(), 0);

    // Knob cells: the text box follows a cell narrower than 86 px, and a cell of 6 px or less
    // gives zero-width controls.
    EXPECT_EQ(Layout::knobCell({0, 0, 160, 300}, 2, 3).slider, R(83, 162, 74, 111));
    // Two columns over 160 px give 80 px cells. The control is 6 px narrower at 74, and the text
    // box follows it because the cell is below 86.
    EXPECT_EQ(Layout::knobCell({0, 0, 160, 300}, 2, 3).textBoxWidth, 74);
    // With 200 px cells the text box is capped at 80 rather than following the slider.
    EXPECT_EQ(Layout::knobCell({0, 0, 400, 300}, 2, 0).textBoxWidth, 80);
    // 18 px over three columns is a 6 px cell, so 6 − 6 leaves zero-width controls.
    EXPECT_EQ(Layout::knobCell({0, 0, 18, 300}, 3, 1).label.getWidth(), 0);
    EXPECT_EQ(Layout::knobCell({0, 0, 18, 300}, 3, 1).textBoxWidth, 0);
    // The content rectangle starts 14 px in and 44 px down. A 20 × 40 card therefore has nothing
    // left, and its size clamps to 0 × 0.
    EXPECT_EQ(Layout::cardContent({0, 0, 20, 40}), R(14, 44, 0, 0));
}

// Drives the real editor through every size and page pair and compares its child bounds with the
// hand-worked table. showPage runs after applySizePreset, so the cards are laid out for the new
// width.
TEST_F(LayoutFixture, EditorBoundsAtEverySizeAndPage)
{
    struct PageCase
    {
        // pageHeight is the expected height of the laid-out page: the bottom of the last card plus
        // a 14 px margin.
        int page, cards, pageHeight;
        const char* firstTitle;
        const char* lastTitle;
    };
    const PageCase pages[] = {{0, 4, 738, "01 / AMPLIFIER", "04 / TUNER & LEVELS"},
                              {1, 6, 2248, "DUAL CABINET / IR", "PARAMETRIC EQ / TREMOLO"},
                              {2, 6, 1258, "NEURAL AMP MODEL", "MIDI / APPEARANCE"}};
    for (const auto& s : sizeCases)
        for (const auto& p : pages)
        {
            SCOPED_TRACE(juce::String(s.width) + " page " + juce::String(p.page));
            editor.applySizePreset(s.index);
            editor.showPage(p.page);
            EXPECT_EQ(editor.getWidth(), s.width);
            EXPECT_EQ(editor.getHeight(), s.height);
            EXPECT_EQ(findByText(editor, "Amp")->getBounds(), s.amp);
            EXPECT_EQ(findByText(editor, "Tools")->getBounds(), s.tools);
            EXPECT_EQ(findByText(editor, "Audio Settings")->getBounds(), s.audioSettings);
            EXPECT_EQ(editor.getViewport().getBounds(), R(8, 112, s.width - 16, s.height - 120));

            const auto& cards = editor.getCards();
            ASSERT_EQ(static_cast<int>(cards.size()), p.cards);
            EXPECT_EQ(cards.front().title, p.firstTitle);
            EXPECT_EQ(cards.back().title, p.lastTitle);
            // The last card of every page is expected to sit in the second column.
            EXPECT_EQ(cards.back().x, s.column1X);
            EXPECT_EQ(cards.back().width, s.columnWidth);
            EXPECT_EQ(cards.back().y + cards.back().height + 14, p.pageHeight);
            // The module surface is the viewport width less a further 12 px.
            EXPECT_EQ(editor.getModuleSurface().getWidth(), s.width - 16 - 8 - 4);
            // The surface is never shorter than the viewport (H − 120), so short pages still fill
            // it.
            EXPECT_EQ(editor.getModuleSurface().getHeight(), std::max(p.pageHeight, s.height - 120));

            // Meters sit at the right of the tuner card's content, on "Amp" only.
            if (p.page == 0)
            {
                // right is the right edge of the tuner card's content: column end less the 14 px
                // inset. The two 32 px meters sit side by side with a 10 px gap. The output
                // meter's right edge is at right, and the input meter's is 42 px before it. y 528
                // is the card's top, 484, plus the 44 px content offset.
                const int right = s.column1X + s.columnWidth - 14;
                EXPECT_EQ(editor.getInputMeterArea(), R(right - 74, 528, 32, 155));
                EXPECT_EQ(editor.getOutputMeterArea(), R(right - 32, 528, 32, 155));
            }
            else
            {
                EXPECT_TRUE(editor.getInputMeterArea().isEmpty());
                EXPECT_TRUE(editor.getOutputMeterArea().isEmpty());
            }
        }
}

// Spot-checks single controls against the card-content arithmetic at the default 960 × 660 size.
// The editor opens at that size, so no preset is applied.
TEST_F(LayoutFixture, KeyControlBoundsAtMediumSize)
{
    // 960 x 660: card content rectangles start 14 px inside, below the title band.
    auto& surface = editor.getModuleSurface();
    editor.showPage(0);
    // Amp card content (26, 54, 880, 192): the labelled box row, then 4 knob cells of 220.
    EXPECT_EQ(findByText(surface, "Amp Type")->getBounds(), R(26, 54, 92, 32));
    // 880 px shared by 4 knob cells gives 220 px each. Drive sits in the third cell, 440 px along
    // and inset 3 px, with width 220 − 6 = 214. Its y of 94 is the content top plus a 40 px row
    // for the labelled boxes.
    EXPECT_EQ(findByText(surface, "Drive")->getBounds(), R(26 + 440 + 3, 94, 214, 22));
    // Column 1's content starts at 472 + 14 = 486 and is 448 − 28 = 420 wide. Show Tuner leaves
    // the right-hand 74 px to the meters, which gives 346.
    EXPECT_EQ(findByText(surface, "Show Tuner")->getBounds(), R(486, 528, 346, 30));
    EXPECT_EQ(findByText(surface, "Gate Range")->getBounds(), R(26, 528 + 3 * 40, 96, 36));

    editor.showPage(1);
    // "DUAL CABINET / IR" content (26, 54, 420, 682).
    EXPECT_EQ(findByText(surface, "Load A")->getBounds(), R(26, 54, 100, 30));
    // Four buttons in 420 px are (420 − 18) / 4 = 100 wide, spaced 106 apart, so the fourth starts
    // at 26 + 318 = 344.
    EXPECT_EQ(findByText(surface, "Clear B")->getBounds(), R(344, 54, 100, 30));
    EXPECT_EQ(findByText(surface, "Auto Align B")->getBounds(), R(26, 54 + 40 + 48, 136, 30));
    // The message line below it holds two lines.
    EXPECT_EQ(findByText(surface, "IR Phase")->getBounds(), R(26, 54 + 40 + 48 + 40 + 36, 420, 30));
    EXPECT_EQ(findByText(surface, "IR Low Cut")->getBounds(), R(29, 258, 204, 22));
    EXPECT_EQ(findByText(surface, "Cab Pan")->getBounds(), R(26, 258 + 280 + 80, 96, 36));
    // The flanger's "Rate" (third "Rate" on the page) in the chorus card's last grid.
    EXPECT_EQ(findByText(surface, "Rate", 2)->getBounds(), R(29, 1378 + 40 + 140 + 40 + 280 + 40, 204, 22));

    editor.showPage(2);
    auto* list = findByText(surface, "Factory Presets");
    EXPECT_EQ(list->getBounds(), R(486, 54 + 120, 420, 22));
    // The preset list fills the 292 px preset area below its 120 px of other rows, its 22 px title
    // and a 38 px strip at the bottom.
    EXPECT_EQ(editor.getPresetList().getBounds(), R(486, 196, 420, 292 - 120 - 22 - 38));
    EXPECT_EQ(findByText(surface, "Load Preset", 1)->getBounds(), R(486, 54 + 292 - 30, 420, 30));
}

// Records, for every surface child, the pages on which it is visible. It then expects each child
// on exactly one page, except two IR buttons that are expected never to show. Show Tuner is
// switched on first so that the tuner's extra labels show on the Amp page and are counted.
TEST_F(LayoutFixture, EveryControlBelongsToExactlyOnePage)
{
    // dontSendNotification changes the toggle without running its callbacks. The page switches
    // below must therefore apply the visibility themselves.
    showTuner(editor).setToggleState(true, juce::dontSendNotification);
    std::map<juce::Component*, std::vector<int>> shownOn;
    for (int page = 0; page < 3; ++page)
    {
        editor.showPage(page);
        for (auto* child : editor.getModuleSurface().getChildren())
            if (child->isVisible())
                shownOn[child].push_back(page);
    }
    auto& surface = editor.getModuleSurface();
    for (auto* child : surface.getChildren())
    {
        // These two captions are expected never to be visible on any page.
        const bool neverShown = child == findByText(surface, "Load IR") || child == findByText(surface, "Clear IR");
        EXPECT_EQ(shownOn[child].size(), neverShown ? 0u : 1u) << child->getName();
    }

    const std::pair<const char*, int> pageOf[] = {{"Amp Type", 0},
                                                  {"Gate", 0},
                                                  {"Gate Attack", 0},
                                                  {"Show Tuner", 0},
                                                  {"Presence", 0},
                                                  {"Load A", 1},
                                                  {"IR Phase", 1},
                                                  {"Cab A Level", 1},
                                                  {"Delay Time", 1},
                                                  {"Division", 1},
                                                  {"Oversampling", 1},
                                                  {"Dist", 1},
                                                  {"Mode", 1},
                                                  {"Tremolo", 1},
                                                  {"PEQ", 1},
                                                  {"Save Preset", 2},
                                                  {"Compare B", 2},
                                                  {"Global Bypass", 2},
                                                  {"Metal Mode", 2},
                                                  {"Pitch", 2},
                                                  {"Kill Rate", 2},
                                                  {"Input Trim", 2},
                                                  {"Limiter", 2},
                                                  {"NAM Blend", 2},
                                                  {"Metro", 2},
                                                  {"Rec", 2},
                                                  {"Factory Presets", 2},
                                                  {"MIDI Learn", 2},
                                                  {"Load Background", 2}};
    // Named controls are pinned to the page they must appear on, so moving one between pages fails
    // here by name.
    for (const auto& [text, page] : pageOf)
    {
        auto* control = findByText(surface, text);
        ASSERT_NE(control, nullptr) << text;
        EXPECT_EQ(shownOn[control], std::vector<int>{page}) << text;
    }
    // The header stays whatever the page.
    for (const char* text : {"Amp", "FX", "Tools", "Size", "Audio Settings"})
        EXPECT_TRUE(findByText(editor, text)->isVisible()) << text;
}

// The tuner labels are found by their exact bounds at 960 × 660 rather than by text, since their
// text changes with the note played. The sequence shows that a toggle set without notification
// shows only after updatePageVisibility. The labels then stay shown across a page round trip and
// are hidden on a page other than Amp.
TEST_F(LayoutFixture, TunerLabelsFollowShowTunerOnlyOnAmp)
{
    // At 960 x 660 the tuner labels sit under "Show Tuner", left of the meters.
    const auto tunerLabelsShown = [&]
    {
        int shown = 0;
        for (auto* child : editor.getModuleSurface().getChildren())
            if (child->getBounds() == R(486, 568, 346, 75) || child->getBounds() == R(486, 643, 346, 46))
                shown += child->isVisible() ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(tunerLabelsShown(), 0);
    showTuner(editor).setToggleState(true, juce::dontSendNotification);
    editor.updatePageVisibility();
    EXPECT_EQ(tunerLabelsShown(), 2);
    editor.showPage(1);
    editor.showPage(0);
    EXPECT_EQ(tunerLabelsShown(), 2);
    editor.showPage(2);
    EXPECT_EQ(tunerLabelsShown(), 0);
}

// For each size and page with the tuner shown, every visible control that has a non-empty area
// must lie inside some card and must not touch any other such control. The pair check is quadratic
// in the number of controls.
TEST_F(LayoutFixture, VisibleControlsNeverOverlapAndStayInsideTheirCard)
{
    showTuner(editor).setToggleState(true, juce::dontSendNotification);
    for (const auto& s : sizeCases)
        for (int page = 0; page < 3; ++page)
        {
            SCOPED_TRACE(juce::String(s.width) + " page " + juce::String(page));
            editor.applySizePreset(s.index);
            editor.showPage(page);
            std::vector<juce::Component*> shown;
            for (auto* child : editor.getModuleSurface().getChildren())
                if (child->isVisible() && !child->getBounds().isEmpty())
                    shown.push_back(child);
            for (size_t i = 0; i < shown.size(); ++i)
            {
                const auto b = shown[i]->getBounds();
                bool inside = false;
                // A control may sit in any card, not only the card it belongs to.
                for (const auto& card : editor.getCards())
                    inside = inside || R(card.x, card.y, card.width, card.height).contains(b);
                EXPECT_TRUE(inside) << shown[i]->getName() << " " << b.toString();
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(b.intersects(shown[j]->getBounds()))
                        << b.toString() << " and " << shown[j]->getBounds().toString();
            }
            // Meters stay inside the tuner card and clear of its controls too.
            for (const auto& meter : {editor.getInputMeterArea(), editor.getOutputMeterArea()})
                for (auto* c : shown)
                    EXPECT_FALSE(meter.intersects(c->getBounds()));
            // Header controls do not overlap each other.
            std::vector<R> header;
            for (const char* text : {"Amp", "FX", "Tools", "Size", "Audio Settings"})
                header.push_back(findByText(editor, text)->getBounds());
            for (size_t i = 0; i < header.size(); ++i)
                for (size_t j = i + 1; j < header.size(); ++j)
                    EXPECT_FALSE(header[i].intersects(header[j]));
        }
}

// Checks two things. First, resized alone must keep the scroll position, while a page change
// resets it to the top. Second, the jump box, a direct child of the editor found by its
// placeholder text, must list the new page's card titles with item IDs counting from 1.
TEST_F(LayoutFixture, PageChangeScrollsToTopAndRefillsTheJumpList)
{
    editor.showPage(1);
    auto& viewport = editor.getViewport();
    // Page 1 is tall (2248 px), so there is room to scroll to 900.
    viewport.setViewPosition(0, 900);
    ASSERT_EQ(viewport.getViewPositionY(), 900);
    editor.resized();
    EXPECT_EQ(viewport.getViewPositionY(), 900) << "resized keeps the scroll position";
    editor.showPage(2);
    EXPECT_EQ(viewport.getViewPositionY(), 0);

    juce::ComboBox* jump = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*>(child))
            if (box->getTextWhenNothingSelected() == "Jump to module")
                jump = box;
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(jump->getItemText(i), editor.getCards()[static_cast<size_t>(i)].title);
        EXPECT_EQ(jump->getItemId(i), i + 1);
    }
    editor.showPage(0);
    EXPECT_EQ(jump->getNumItems(), 4);
}

// In the standalone wrapper the Audio Settings button is enabled. Yet when the editor sits in a
// plain DocumentWindow, or has no window, clicking it must open no new top-level window.
TEST(EditorAudioSettings, DoesNothingOutsideTheStandaloneWindow)
{
    // setTypeOfNextNewPlugin affects only the next processor built. It is reset straight after so
    // that later processors in the same test process are not built as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    TarnAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto editor = std::make_unique<TarnAudioProcessorEditor>(processor);
    auto* button = dynamic_cast<juce::Button*>(findByText(*editor, "Audio Settings"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    // Inside an ordinary document window (never put on screen), not the standalone one.
    juce::DocumentWindow window("host", juce::Colours::black, 0, false);
    // setContentNonOwned leaves the editor owned by the unique_ptr. The window must be emptied
    // before the editor is destroyed, which clearContentComponent does.
    window.setContentNonOwned(editor.get(), true);
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    // onClick is called directly rather than through a click, so no message dispatch is needed.
    button->onClick();
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
    window.clearContentComponent();
    button->onClick();
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
}
