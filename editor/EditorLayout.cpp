// Pages, cards and the bounds of every control.
#include "editor/EditorLayoutMath.h"
#include "editor/SpectrumAnalyzer.h"
#include "editor/StandaloneAudioSettings.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <algorithm>

namespace Layout = EditorLayoutMath;

// Places a card in the viewport's column grid and records its bounds and title in `cards`, from
// which the jump list is rebuilt at the end of `resized`. Returns the area inside the card, which
// the layout helpers then shrink row by row as they place controls.
juce::Rectangle<int> TarnAudioProcessorEditor::addCard(const juce::String& title, int column, int y, int height,
                                                       int span)
{
    // The column widths come from the viewport's current width less its scroll bar. The viewport
    // must therefore already have its bounds, which `resized` sets before adding any card.
    const auto columns = Layout::cardColumns(viewport.getWidth(), viewport.getScrollBarThickness());
    const auto bounds = Layout::cardBounds(columns, column, y, height, span);
    cards.push_back({bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), title});
    return Layout::cardContent(bounds);
}

// Lays out the items in `columns` columns from the top of `r`. Each cell gets a centred label, a
// rotary slider and an editable 20 px text box below. The grid's height is then removed from `r`,
// so the next control goes beneath it.
void TarnAudioProcessorEditor::layoutKnobGrid(juce::Rectangle<int>& r, std::initializer_list<KnobItem> items,
                                              int columns)
{
    int index = 0;
    for (const auto& [slider, label] : items)
    {
        // Items take cells in list order, numbered from 0: with 4 columns, item 5 is the second
        // cell of the second row.
        const auto cell = Layout::knobCell(r, columns, index++);
        label->setJustificationType(juce::Justification::centred);
        label->setBounds(cell.label);
        slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        // Setting the text box rebuilds it, so only when it changes.
        if (slider->getTextBoxPosition() != juce::Slider::TextBoxBelow || slider->isTextBoxEditable() != true ||
            slider->getTextBoxWidth() != cell.textBoxWidth || slider->getTextBoxHeight() != 20)
            slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, cell.textBoxWidth, 20);
        slider->setBounds(cell.slider);
    }
    // Done after every cell is placed, because each `knobCell` call measures from `r` as it stood
    // before the grid.
    Layout::takeKnobGrid(r, static_cast<int>(items.size()), columns);
}

// Takes one row off `r`: the label on the left and a linear slider with a 74 x 22 editable text
// box at its right. As in the knob grid, the style is reset only when one of those four settings
// differs.
void TarnAudioProcessorEditor::layoutSliderRow(juce::Rectangle<int>& r, juce::Slider& slider, juce::Label& label)
{
    const auto row = Layout::takeSliderRow(r);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setBounds(row.label);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    if (slider.getTextBoxPosition() != juce::Slider::TextBoxRight || !slider.isTextBoxEditable() ||
        slider.getTextBoxWidth() != 74 || slider.getTextBoxHeight() != 22)
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 74, 22);
    slider.setBounds(row.control);
}

// Takes one label-and-control row off `r`, such as a combo box with its caption.
void TarnAudioProcessorEditor::layoutLabelledControl(juce::Rectangle<int>& r, juce::Label& label,
                                                     juce::Component& control)
{
    const auto row = Layout::takeLabelledControl(r);
    label.setJustificationType(juce::Justification::centredLeft);
    label.setBounds(row.label);
    control.setBounds(row.control);
}

void TarnAudioProcessorEditor::layoutButtonRow(juce::Rectangle<int>& r, std::initializer_list<juce::Component*> items)
{
    // `takeButtonRow` gets the item count and splits one row among them. Each item takes the next
    // bounds in list order.
    const auto bounds = Layout::takeButtonRow(r, static_cast<int>(items.size()));
    size_t i = 0;
    for (auto* item : items)
        item->setBounds(bounds[i++]);
}

// Rebuilds the layout for the current page in a fixed order: header controls and viewport first,
// then that page's cards from scratch, then the scroll surface's size and the jump list. Controls
// of other pages keep whatever bounds they last had; `updatePageVisibility` decides what shows.
void TarnAudioProcessorEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    const auto header = Layout::headerBounds(W);
    ampPageButton.setBounds(header.amp);
    fxPageButton.setBounds(header.fx);
    toolsPageButton.setBounds(header.tools);
    sizeBox.setBounds(header.sizeBox);
    sizeLabel.setBounds(header.sizeLabel);
    audioSettingsButton.setBounds(header.audioSettings);
    jumpBox.setBounds(Layout::jumpBoxBounds(W));
    // Must come before `cardColumns` below, which reads the viewport's new width.
    viewport.setBounds(Layout::viewportBounds(W, H));

    // Computed as in `addCard`; used at the end for the surface's width.
    const auto columns = Layout::cardColumns(viewport.getWidth(), viewport.getScrollBarThickness());
    cards.clear();
    // Cleared so a page without meters draws none; only the amp page sets them again.
    inputMeterArea = {};
    outputMeterArea = {};

    // `mainSliders` and `mainSliderLabels` share indices. Indices 0 to 11 belong to the amp page,
    // 12 to 21 to the effects page and 22 to 26 to the tools page, matching the sets in
    // `updatePageVisibility`.
    auto main = [this](int i) -> KnobItem {
        return {&mainSliders[static_cast<size_t>(i)], &mainSliderLabels[static_cast<size_t>(i)]};
    };
    auto mainRow = [this](juce::Rectangle<int>& r, int i)
    { layoutSliderRow(r, mainSliders[static_cast<size_t>(i)], mainSliderLabels[static_cast<size_t>(i)]); };

    // `pageIndex` 0 is the amp page and 1 the effects page; any other value lays out the tools
    // page.
    if (pageIndex == 0)
    {
        // Card y values are surface coordinates. Each row starts at the row above's y plus its
        // height plus 12: 10 + 250 + 12 = 272 and 272 + 200 + 12 = 484. A span of 2 covers both
        // columns.
        auto r = addCard("01 / AMPLIFIER", 0, 10, 250, 2);
        layoutLabelledControl(r, ampTypeLabel, ampTypeBox);
        layoutKnobGrid(r, {main(2), main(7), main(0), main(1)}, 4);

        r = addCard("02 / TONE STACK", 0, 272, 200, 2);
        layoutKnobGrid(r, {main(8), main(9), main(10), main(11)}, 4);

        r = addCard("03 / GATE ENVELOPE", 0, 484, 240, 1);
        for (int i = 3; i <= 6; ++i)
            mainRow(r, i);

        r = addCard("04 / TUNER & LEVELS", 1, 484, 240, 1);
        // The two meters share the card's right 74 px: 32 px each with a 10 px gap. A content area
        // ending at x 500 puts input at 426 to 458 and output at 468 to 500.
        inputMeterArea = {r.getRight() - 74, r.getY(), 32, 155};
        outputMeterArea = {r.getRight() - 74 + 32 + 10, r.getY(), 32, 155};
        // The tuner controls take the rest of the width, held at zero when the card is narrower
        // than the meters.
        auto left = r.withWidth(std::max(0, r.getWidth() - 74));
        layoutButtonRow(left, {&showTunerToggle});
        // Bounds are set whether or not the tuner labels show; `updatePageVisibility` hides them
        // while the tuner toggle is off.
        tunerNoteLabel.setBounds(Layout::takeTop(left, 75));
        tunerDetailLabel.setBounds(Layout::takeTop(left, 46));
    }
    else if (pageIndex == 1)
    {
        // The cabinet and delay cards stand side by side at 740 px. Controls take rows top down in
        // the order listed, so reordering these calls reorders the card.
        auto r = addCard("DUAL CABINET / IR", 0, 10, 740, 1);
        layoutButtonRow(r, {&loadAButton, &clearAButton, &loadBButton, &clearBButton});
        slotALabel.setBounds(Layout::takeTop(r, 24));
        slotBLabel.setBounds(Layout::takeTop(r, 24));
        layoutButtonRow(r, {&autoAlignButton, &flipAToggle, &flipBToggle});
        // Two lines: a refusal's reason and the file's name run longer than one.
        alignLabel.setBounds(Layout::takeTop(r, 36));
        layoutButtonRow(r, {&irPhaseToggle});
        // Four cabinet knobs in two columns make two rows inside the single-column card.
        layoutKnobGrid(r, {main(19), main(20), main(21), main(15)}, 2);
        mainRow(r, 17);
        mainRow(r, 18);
        mainRow(r, 16);
        // The header label is made visible on this page by `updatePageVisibility` but given no
        // area, so none of it is seen.
        cabHeaderLabel.setBounds(0, 0, 0, 0);

        r = addCard("DELAY / REVERB", 1, 10, 740, 1);
        layoutButtonRow(r, {&delaySyncToggle});
        layoutLabelledControl(r, delayDivisionLabel, delayDivisionBox);
        layoutKnobGrid(r, {main(12), main(13), main(14)}, 3);
        layoutSliderRow(r, delayFeedbackSlider, delayFeedbackLabel);
        layoutSliderRow(r, delayModRateSlider, delayModRateLabel);
        layoutSliderRow(r, delayModDepthSlider, delayModDepthLabel);
        layoutSliderRow(r, reverbSliders[0], reverbRoomLabel);
        layoutSliderRow(r, reverbSliders[1], reverbDampingLabel);
        layoutSliderRow(r, reverbSliders[2], reverbWidthLabel);
        layoutSliderRow(r, reverbSliders[3], reverbPreDelayLabel);

        // The next row starts at 10 + 740 + 12 = 762, below the two tall cards.
        r = addCard("DISTORTION", 0, 762, 560, 1);
        layoutButtonRow(r, {&distToggle});
        layoutLabelledControl(r, distModeLabel, distModeBox);
        // Nine knobs in three columns make three rows. Each slider pairs with the label of the
        // same index.
        layoutKnobGrid(r,
                       {{&distSliders[0], &distLabels[0]},
                        {&distSliders[1], &distLabels[1]},
                        {&distSliders[2], &distLabels[2]},
                        {&distSliders[3], &distLabels[3]},
                        {&distSliders[4], &distLabels[4]},
                        {&distSliders[5], &distLabels[5]},
                        {&distSliders[6], &distLabels[6]},
                        {&distSliders[7], &distLabels[7]},
                        {&distSliders[8], &distLabels[8]}},
                       3);

        r = addCard("COMPRESSOR / QUALITY", 1, 762, 560, 1);
        layoutButtonRow(r, {&compToggle});
        layoutLabelledControl(r, oversamplingLabel, oversamplingBox);
        layoutKnobGrid(r,
                       {{&compSliders[0], &compLabels[0]},
                        {&compSliders[1], &compLabels[1]},
                        {&compSliders[2], &compLabels[2]},
                        {&compSliders[3], &compLabels[3]},
                        {&compSliders[4], &compLabels[4]},
                        {&compSliders[5], &compLabels[5]}},
                       3);

        // Each effect's toggle row comes just before its knob grid, so the two read as one block.
        // The third row starts at 762 + 560 + 12 = 1334.
        r = addCard("CHORUS / PHASER / FLANGER", 0, 1334, 900, 1);
        layoutButtonRow(r, {&chorusToggle});
        layoutKnobGrid(r,
                       {{&chorusSliders[0], &chorusLabels[0]},
                        {&chorusSliders[1], &chorusLabels[1]},
                        {&chorusSliders[2], &chorusLabels[2]}},
                       3);
        layoutButtonRow(r, {&phaserToggle});
        layoutKnobGrid(r,
                       {{&phaserSliders[0], &phaserLabels[0]},
                        {&phaserSliders[1], &phaserLabels[1]},
                        {&phaserSliders[2], &phaserLabels[2]},
                        {&phaserSliders[3], &phaserLabels[3]}},
                       2);
        layoutButtonRow(r, {&flangerToggle});
        layoutKnobGrid(r,
                       {{&flangerSliders[0], &flangerLabels[0]},
                        {&flangerSliders[1], &flangerLabels[1]},
                        {&flangerSliders[2], &flangerLabels[2]},
                        {&flangerSliders[3], &flangerLabels[3]}},
                       2);

        r = addCard("PARAMETRIC EQ / TREMOLO", 1, 1334, 900, 1);
        layoutButtonRow(r, {&peqToggle});
        layoutKnobGrid(r,
                       {{&peqSliders[0], &peqLabels[0]},
                        {&peqSliders[1], &peqLabels[1]},
                        {&peqSliders[2], &peqLabels[2]},
                        {&peqSliders[3], &peqLabels[3]},
                        {&peqSliders[4], &peqLabels[4]},
                        {&peqSliders[5], &peqLabels[5]},
                        {&peqSliders[6], &peqLabels[6]},
                        {&peqSliders[7], &peqLabels[7]},
                        {&peqSliders[8], &peqLabels[8]}},
                       3);
        // The tremolo's two toggles share one row, split evenly by `layoutButtonRow`.
        layoutButtonRow(r, {&tremoloToggle, &tremoloSyncToggle});
        layoutLabelledControl(r, tremoloShapeLabel, tremoloShapeBox);
        layoutLabelledControl(r, tremoloDivisionLabel, tremoloDivisionBox);
        layoutSliderRow(r, tremoloSliders[0], tremoloRateLabel);
        layoutSliderRow(r, tremoloSliders[1], tremoloDepthLabel);
    }
    else
    {
        // Tools-page rows start at 10, 372 (10 + 350 + 12) and 894 (372 + 510 + 12).
        auto r = addCard("NEURAL AMP MODEL", 0, 10, 350, 1);
        layoutButtonRow(r, {&loadNamButton, &clearNamButton});
        namStatusLabel.setBounds(Layout::takeTop(r, 44));
        namMatchLabel.setBounds(Layout::takeTop(r, 26));
        layoutButtonRow(r, {&namBypassToggle});
        layoutButtonRow(r, {&namFullRigToggle});
        layoutButtonRow(r, {&namAutoMatchToggle});
        layoutSliderRow(r, namBlendSlider, namBlendLabel);

        r = addCard("PRESETS / SNAPSHOTS", 1, 10, 350, 1);
        layoutButtonRow(r, {&savePresetButton, &loadPresetButton});
        layoutButtonRow(r, {&captureAButton, &captureBButton, &compareBToggle});
        layoutButtonRow(r, {&undoButton, &redoButton});
        factoryPresetsLabel.setBounds(Layout::takeTop(r, 22));
        // The load button and an 8 px gap are taken from the bottom first, so the preset list gets
        // whatever height is left between them and the label.
        factoryLoadButton.setBounds(Layout::takeBottom(r, 30));
        Layout::takeBottom(r, 8);
        presetList.setBounds(r);

        r = addCard("PERFORMANCE / OUTPUT", 0, 372, 510, 1);
        layoutButtonRow(r, {&metalModeToggle, &globalBypassToggle});
        mainRow(r, 22);
        mainRow(r, 23);
        layoutButtonRow(r, {&wahToggle, &autoWahToggle});
        mainRow(r, 24);
        mainRow(r, 25);
        layoutButtonRow(r, {&killSwitchToggle});
        layoutLabelledControl(r, killRateLabel, killRateBox);
        mainRow(r, 26);

        r = addCard("LEVELS / STEREO / ANALYSIS", 1, 372, 510, 1);
        layoutSliderRow(r, inputTrimSlider, inputTrimLabel);
        layoutButtonRow(r, {&limiterToggle, &clipLabel});
        layoutSliderRow(r, limiterThreshSlider, limiterThreshLabel);
        layoutButtonRow(r, {&widenerToggle});
        layoutSliderRow(r, widenerWidthSlider, widenerWidthLabel);
        // A 10 px gap, after which the spectrum analyzer, when one exists, fills the rest of the
        // card.
        Layout::takeTop(r, 10);
        if (spectrumAnalyzer != nullptr)
            spectrumAnalyzer->setBounds(r);

        r = addCard("METRONOME / LOOPER", 0, 894, 350, 1);
        layoutButtonRow(r, {&metroToggle, &metroSyncToggle, &tapTempoButton});
        layoutSliderRow(r, metroSliders[0], metroBpmLabel);
        layoutSliderRow(r, metroSliders[1], metroLevelLabel);
        layoutLabelledControl(r, timeSigLabel, timeSigBox);
        layoutButtonRow(r, {&looperRecButton, &looperPlayButton, &looperStopButton, &looperClearButton});
        looperStateLabel.setBounds(Layout::takeTop(r, 26));
        layoutSliderRow(r, looperLevelSlider, looperLevelLabel);

        r = addCard("MIDI / APPEARANCE", 1, 894, 350, 1);
        layoutButtonRow(r, {&midiLearnTargetBox, &midiLearnButton});
        midiStatusLabel.setBounds(Layout::takeTop(r, 70));
        layoutButtonRow(r, {&loadBackgroundButton, &clearBackgroundButton});
        backgroundLabel.setBounds(Layout::takeTop(r, 44));
    }

    // The surface keeps its position: that is the viewport's scroll offset.
    moduleSurface.setBounds(moduleSurface.getX(), moduleSurface.getY(), columns.innerWidth - 4,
                            std::max(Layout::pageHeight(pageIndex), viewport.getHeight()));

    // Refilled on every layout without notification, so the list follows the current page's cards
    // and clearing it triggers no jump. Item ids are card index + 1 because a combo box item id of
    // 0 is not allowed.
    jumpBox.clear(juce::dontSendNotification);
    for (size_t i = 0; i < cards.size(); ++i)
        jumpBox.addItem(cards[i].title, static_cast<int>(i) + 1);
    // Repainted because the cards can change even when the surface's bounds do not.
    moduleSurface.repaint();
}

// Shows each page's controls and hides the rest by the same `pageIndex` tests as `resized`. Null
// pointers, such as a missing spectrum analyzer, are skipped. A control placed in `resized` must
// also be listed here, or it keeps its previous visibility.
void TarnAudioProcessorEditor::updatePageVisibility()
{
    const auto show = [](bool visible, std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
            if (c != nullptr)
                c->setVisible(visible);
    };
    const auto showArrays = [](bool visible, auto& sliders, auto& labels)
    {
        for (auto& s : sliders)
            s.setVisible(visible);
        for (auto& l : labels)
            l.setVisible(visible);
    };
    const auto showMain = [this](bool visible, std::initializer_list<int> indices)
    {
        for (const int i : indices)
        {
            mainSliders[static_cast<size_t>(i)].setVisible(visible);
            mainSliderLabels[static_cast<size_t>(i)].setVisible(visible);
        }
    };

    const bool amp = pageIndex == 0;
    showMain(amp, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    show(amp, {&ampTypeLabel, &ampTypeBox, &showTunerToggle});
    // The tuner labels need both the amp page and the toggle on, so they follow the toggle only
    // when this runs.
    show(amp && showTunerToggle.getToggleState(), {&tunerNoteLabel, &tunerDetailLabel});

    const bool fx = pageIndex == 1;
    showMain(fx, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    show(fx,
         {&delayFeedbackSlider, &delayFeedbackLabel,   &delayModRateSlider, &delayModRateLabel, &delayModDepthSlider,
          &delayModDepthLabel,  &reverbRoomLabel,      &reverbDampingLabel, &reverbWidthLabel,  &reverbPreDelayLabel,
          &loadAButton,         &clearAButton,         &loadBButton,        &clearBButton,      &autoAlignButton,
          &irPhaseToggle,       &flipAToggle,          &flipBToggle,        &cabHeaderLabel,    &slotALabel,
          &slotBLabel,          &alignLabel,           &oversamplingLabel,  &oversamplingBox,   &delaySyncToggle,
          &delayDivisionLabel,  &delayDivisionBox,     &distToggle,         &distModeBox,       &distModeLabel,
          &compToggle,          &chorusToggle,         &phaserToggle,       &flangerToggle,     &tremoloToggle,
          &tremoloSyncToggle,   &tremoloShapeBox,      &tremoloDivisionBox, &tremoloRateLabel,  &tremoloDepthLabel,
          &tremoloShapeLabel,   &tremoloDivisionLabel, &peqToggle});
    // These arrays have no matching label arrays. Their labels are in the list above under their
    // own names.
    for (auto& s : reverbSliders)
        s.setVisible(fx);
    for (auto& s : tremoloSliders)
        s.setVisible(fx);
    showArrays(fx, distSliders, distLabels);
    showArrays(fx, compSliders, compLabels);
    showArrays(fx, chorusSliders, chorusLabels);
    showArrays(fx, phaserSliders, phaserLabels);
    showArrays(fx, flangerSliders, flangerLabels);
    showArrays(fx, peqSliders, peqLabels);

    const bool tools = pageIndex == 2;
    showMain(tools, {22, 23, 24, 25, 26});
    show(tools, {&clipLabel,
                 &savePresetButton,
                 &loadPresetButton,
                 &captureAButton,
                 &captureBButton,
                 &loadBackgroundButton,
                 &clearBackgroundButton,
                 &loadNamButton,
                 &clearNamButton,
                 &namBypassToggle,
                 &namAutoMatchToggle,
                 &namFullRigToggle,
                 &globalBypassToggle,
                 &compareBToggle,
                 &undoButton,
                 &redoButton,
                 &midiLearnTargetBox,
                 &midiLearnButton,
                 &midiStatusLabel,
                 &backgroundLabel,
                 &namStatusLabel,
                 &namMatchLabel,
                 &namBlendLabel,
                 &namBlendSlider,
                 &widenerToggle,
                 &widenerWidthLabel,
                 &widenerWidthSlider,
                 &metalModeToggle,
                 &wahToggle,
                 &autoWahToggle,
                 &killSwitchToggle,
                 &killRateLabel,
                 &killRateBox,
                 &inputTrimSlider,
                 &inputTrimLabel,
                 &limiterThreshSlider,
                 &limiterThreshLabel,
                 &limiterToggle,
                 &presetList,
                 &factoryPresetsLabel,
                 &factoryLoadButton,
                 spectrumAnalyzer.get(),
                 &metroToggle,
                 &metroSyncToggle,
                 &tapTempoButton,
                 &timeSigBox,
                 &timeSigLabel,
                 &metroBpmLabel,
                 &metroLevelLabel,
                 &looperRecButton,
                 &looperPlayButton,
                 &looperStopButton,
                 &looperClearButton,
                 &looperLevelSlider,
                 &looperLevelLabel,
                 &looperStateLabel});
    for (auto& s : metroSliders)
        s.setVisible(tools);

    // The single-IR load and clear buttons are hidden on every page, and no layout gives them
    // bounds.
    show(false, {&loadIrButton, &clearIrButton});

    // The current page's button gets the lighter fill and white text; the others get dark fills
    // and grey text.
    const std::array<juce::TextButton*, 3> pageButtons{&ampPageButton, &fxPageButton, &toolsPageButton};
    for (size_t i = 0; i < pageButtons.size(); ++i)
    {
        const bool current = static_cast<int>(i) == pageIndex;
        pageButtons[i]->setColour(juce::TextButton::buttonColourId, juce::Colour(current ? 0xff1e2530 : 0xff111418));
        pageButtons[i]->setColour(juce::TextButton::textColourOffId, juce::Colour(current ? 0xffffffff : 0xff7a8898));
    }
}

// The order matters. Scrolling to the top first means the new page opens at its first card, and
// `resized` sizes the surface from position 0, 0. Visibility is then set, and `resized` reads
// `pageIndex` to build the page's cards and surface height.
void TarnAudioProcessorEditor::showPage(int page)
{
    pageIndex = page;
    // Skipped while the viewport has no viewed component, when there is nothing to scroll.
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition(0, 0);
    updatePageVisibility();
    resized();
}

void TarnAudioProcessorEditor::applySizePreset(int index)
{
    // `setSize` calls `resized` when the size changes, so the cards follow the new window.
    const auto size = Layout::windowSize(index);
    setSize(size.x, size.y);
}

void TarnAudioProcessorEditor::showAudioSettings()
{
    // Audio device settings are offered only in the standalone app; in a plug-in host this does
    // nothing.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    StandaloneAudioSettings::launch(*this, processor);
}
