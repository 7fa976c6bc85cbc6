// Pages, cards and the bounds of every control.
#include "editor/SpectrumAnalyzer.h"
#include "editor/TarnAudioProcessorEditor.h"

#include <algorithm>

namespace
{
constexpr int cardGap = 12;
constexpr int cardTitleHeight = 28;
constexpr int knobCellHeight = 140;
constexpr int rowHeight = 32;
} // namespace

std::vector<TarnAudioProcessorEditor::CardContent> TarnAudioProcessorEditor::describePage(int page)
{
    auto main = [this](int i)
    { return std::make_pair(&mainSliders[static_cast<size_t>(i)], &mainSliderLabels[static_cast<size_t>(i)]); };
    std::vector<CardContent> pageCards;
    if (page == 0)
    {
        pageCards.push_back(
            {"01 / AMPLIFIER", 2, {main(2), main(7), main(0), main(1)}, {}, {&ampTypeLabel, &ampTypeBox}});
        pageCards.push_back({"02 / TONE STACK", 2, {main(8), main(9), main(10), main(11)}, {}, {}});
        pageCards.push_back({"03 / GATE", 1, {}, {main(3), main(4), main(5), main(6)}, {}});
        pageCards.push_back({"04 / TUNER", 1, {}, {}, {&showTunerToggle, &tunerNoteLabel, &tunerDetailLabel}});
    }
    else if (page == 1)
    {
        CardContent dist{"01 / DISTORTION", 2, {}, {}, {&distToggle, &distModeLabel, &distModeBox}};
        for (size_t i = 0; i < distSliders.size(); ++i)
            dist.knobs.push_back({&distSliders[i], &distLabels[i]});
        pageCards.push_back(dist);
        CardContent comp{"02 / COMPRESSOR", 2, {}, {}, {&compToggle}};
        for (size_t i = 0; i < compSliders.size(); ++i)
            comp.knobs.push_back({&compSliders[i], &compLabels[i]});
        pageCards.push_back(comp);
        pageCards.push_back({"03 / DELAY",
                             1,
                             {main(12),
                              {&delayFeedbackSlider, &delayFeedbackLabel},
                              {&delayModRateSlider, &delayModRateLabel},
                              {&delayModDepthSlider, &delayModDepthLabel},
                              main(13)},
                             {},
                             {&delaySyncToggle, &delayDivisionLabel, &delayDivisionBox}});
        pageCards.push_back({"04 / REVERB",
                             1,
                             {main(14),
                              {&reverbSliders[0], &reverbRoomLabel},
                              {&reverbSliders[1], &reverbDampingLabel},
                              {&reverbSliders[2], &reverbWidthLabel},
                              {&reverbSliders[3], &reverbPreDelayLabel}},
                             {},
                             {}});
        CardContent mod{"05 / MODULATION", 2, {}, {}, {&chorusToggle, &phaserToggle, &flangerToggle}};
        for (size_t i = 0; i < chorusSliders.size(); ++i)
            mod.knobs.push_back({&chorusSliders[i], &chorusLabels[i]});
        for (size_t i = 0; i < phaserSliders.size(); ++i)
            mod.knobs.push_back({&phaserSliders[i], &phaserLabels[i]});
        for (size_t i = 0; i < flangerSliders.size(); ++i)
            mod.knobs.push_back({&flangerSliders[i], &flangerLabels[i]});
        mod.knobs.push_back({&tremoloSliders[0], &tremoloRateLabel});
        mod.knobs.push_back({&tremoloSliders[1], &tremoloDepthLabel});
        mod.others.insert(mod.others.end(), {&tremoloToggle, &tremoloSyncToggle, &tremoloShapeLabel, &tremoloShapeBox,
                                             &tremoloDivisionLabel, &tremoloDivisionBox});
        pageCards.push_back(mod);
        CardContent peq{"06 / EQUALISER", 2, {}, {}, {&peqToggle}};
        for (size_t i = 0; i < peqSliders.size(); ++i)
            peq.knobs.push_back({&peqSliders[i], &peqLabels[i]});
        pageCards.push_back(peq);
        pageCards.push_back({"07 / CABINET",
                             2,
                             {main(19), main(20), main(21), main(15), main(16)},
                             {main(17), main(18)},
                             {&cabHeaderLabel, &slotALabel, &slotBLabel, &alignLabel, &loadAButton, &clearAButton,
                              &loadBButton, &clearBButton, &autoAlignButton, &irPhaseToggle, &flipAToggle, &flipBToggle,
                              &oversamplingLabel, &oversamplingBox}});
    }
    else
    {
        pageCards.push_back({"01 / PRESETS / SNAPSHOTS",
                             1,
                             {},
                             {},
                             {&savePresetButton, &loadPresetButton, &captureAButton, &captureBButton, &compareBToggle,
                              &undoButton, &redoButton, &factoryPresetsLabel, &presetList, &factoryLoadButton}});
        pageCards.push_back({"02 / NEURAL MODEL",
                             1,
                             {},
                             {{&namBlendSlider, &namBlendLabel}},
                             {&loadNamButton, &clearNamButton, &namBypassToggle, &namAutoMatchToggle, &namFullRigToggle,
                              &namStatusLabel, &namMatchLabel}});
        pageCards.push_back(
            {"03 / PERFORMANCE",
             1,
             {},
             {main(22), main(23), main(24), main(25), main(26), {&widenerWidthSlider, &widenerWidthLabel}},
             {&metalModeToggle, &wahToggle, &autoWahToggle, &killSwitchToggle, &killRateLabel, &killRateBox,
              &widenerToggle, &globalBypassToggle}});
        pageCards.push_back({"04 / LEVELS / STEREO / ANALYSIS",
                             1,
                             {{&inputTrimSlider, &inputTrimLabel}, {&limiterThreshSlider, &limiterThreshLabel}},
                             {},
                             {&limiterToggle, &clipLabel, spectrumAnalyzer.get()}});
        pageCards.push_back(
            {"05 / METRONOME / LOOPER",
             1,
             {{&metroSliders[0], &metroBpmLabel}, {&metroSliders[1], &metroLevelLabel}},
             {{&looperLevelSlider, &looperLevelLabel}},
             {&metroToggle, &metroSyncToggle, &tapTempoButton, &timeSigLabel, &timeSigBox, &looperRecButton,
              &looperPlayButton, &looperStopButton, &looperClearButton, &looperStateLabel}});
        pageCards.push_back({"06 / MIDI / BACKGROUND",
                             1,
                             {},
                             {},
                             {&midiLearnTargetBox, &midiLearnButton, &midiStatusLabel, &loadBackgroundButton,
                              &clearBackgroundButton, &backgroundLabel}});
    }
    return pageCards;
}

std::vector<std::pair<juce::Component*, int>> TarnAudioProcessorEditor::pageMembership()
{
    std::vector<std::pair<juce::Component*, int>> members;
    for (int page = 0; page < 3; ++page)
        for (const auto& card : describePage(page))
        {
            for (const auto& [slider, label] : card.knobs)
                members.insert(members.end(), {{slider, page}, {label, page}});
            for (const auto& [slider, label] : card.sliderRows)
                members.insert(members.end(), {{slider, page}, {label, page}});
            for (auto* other : card.others)
                members.push_back({other, page});
        }
    members.insert(members.end(), {{&loadIrButton, -1}, {&clearIrButton, -1}});
    return members;
}

void TarnAudioProcessorEditor::updatePageVisibility()
{
    for (const auto& [component, page] : pageMembership())
        if (component != nullptr)
            component->setVisible(page == pageIndex);
    if (!showTunerToggle.getToggleState())
    {
        tunerNoteLabel.setVisible(false);
        tunerDetailLabel.setVisible(false);
    }
    const std::array<juce::TextButton*, 3> pageButtons{&ampPageButton, &fxPageButton, &toolsPageButton};
    for (int i = 0; i < 3; ++i)
    {
        const bool current = i == pageIndex;
        pageButtons[static_cast<size_t>(i)]->setColour(juce::TextButton::buttonColourId,
                                                       juce::Colour(current ? 0xff1e2530 : 0xff111418));
        pageButtons[static_cast<size_t>(i)]->setColour(juce::TextButton::textColourOffId,
                                                       juce::Colour(current ? 0xffffffff : 0xff7a8898));
    }
}

void TarnAudioProcessorEditor::showPage(int page)
{
    pageIndex = page;
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition(0, 0);
    updatePageVisibility();
    resized();
}

void TarnAudioProcessorEditor::applySizePreset(int index)
{
    switch (index)
    {
    case 0:
        setSize(800, 580);
        break;
    case 2:
        setSize(1100, 760);
        break;
    case 3:
        setSize(1320, 900);
        break;
    default:
        setSize(960, 660);
        break;
    }
}

void TarnAudioProcessorEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    // Header row: page buttons from the left, the size box, its label and "Audio Settings" from
    // the right; every take is clamped to what is left.
    auto strip = juce::Rectangle<int>(182, 19, std::max(0, W - 200), 38);
    const int pageButtonWidth = W < 900 ? 68 : 82;
    for (auto* button : {&ampPageButton, &fxPageButton, &toolsPageButton})
    {
        button->setBounds(strip.removeFromLeft(std::min(strip.getWidth(), pageButtonWidth)));
        if (button != &toolsPageButton)
            strip.removeFromLeft(std::min(strip.getWidth(), 6));
    }
    sizeBox.setBounds(strip.removeFromRight(std::min(strip.getWidth(), 98)));
    strip.removeFromRight(std::min(strip.getWidth(), 8));
    sizeLabel.setBounds(strip.removeFromRight(std::min(strip.getWidth(), 30)));
    strip.removeFromRight(std::min(strip.getWidth(), 8));
    audioSettingsButton.setBounds(strip.removeFromRight(std::min(strip.getWidth(), W < 900 ? 108 : 125)));

    jumpBox.setBounds(W - 278, 78, 264, 28);
    viewport.setBounds(8, 112, std::max(0, W - 16), std::max(0, H - 120));

    const int innerWidth = std::max(0, viewport.getWidth() - viewport.getScrollBarThickness());
    const int columnWidth = std::max(0, (innerWidth - 3 * cardGap) / 2);
    cards.clear();
    inputMeterArea = {};
    outputMeterArea = {};

    std::array<int, 2> columnBottom{cardGap - 2, cardGap - 2};
    for (const auto& content : describePage(pageIndex))
    {
        const int width = content.span == 2 ? 2 * columnWidth + cardGap : columnWidth;
        const int knobColumns =
            std::max(1, std::min(content.span == 2 ? 6 : 3, static_cast<int>(content.knobs.size())));
        const int knobRows = (static_cast<int>(content.knobs.size()) + knobColumns - 1) / knobColumns;
        const int otherRows = (static_cast<int>(content.others.size()) + 2) / 3;
        const bool hasTallItem =
            std::find(content.others.begin(), content.others.end(), &presetList) != content.others.end() ||
            std::find(content.others.begin(), content.others.end(), spectrumAnalyzer.get()) != content.others.end();
        const int height = cardTitleHeight + knobRows * knobCellHeight +
                           static_cast<int>(content.sliderRows.size()) * (rowHeight + 4) + otherRows * (rowHeight + 6) +
                           (hasTallItem ? 160 : 0) + 12;
        const int column = content.span == 2 ? 0 : (columnBottom[0] <= columnBottom[1] ? 0 : 1);
        const int y =
            content.span == 2 ? std::max(columnBottom[0], columnBottom[1]) : columnBottom[static_cast<size_t>(column)];
        const int x = cardGap + column * (columnWidth + cardGap);
        cards.push_back({x, y, width, height, content.title});
        if (content.span == 2)
            columnBottom = {y + height + cardGap, y + height + cardGap};
        else
            columnBottom[static_cast<size_t>(column)] = y + height + cardGap;

        auto area =
            juce::Rectangle<int>(x + 8, y + cardTitleHeight, std::max(0, width - 16), height - cardTitleHeight - 8);
        const int cellWidth = area.getWidth() / knobColumns;
        for (size_t i = 0; i < content.knobs.size(); ++i)
        {
            const int row = static_cast<int>(i) / knobColumns;
            const int col = static_cast<int>(i) % knobColumns;
            const int cellX = area.getX() + col * cellWidth + 3;
            const int cellTop = area.getY() + row * knobCellHeight;
            const int cellW = std::max(0, cellWidth - 6);
            content.knobs[i].second->setBounds(cellX, cellTop, cellW, 22);
            auto* slider = content.knobs[i].first;
            slider->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, std::min(80, cellW), 20);
            slider->setBounds(cellX, cellTop + 22, cellW, 111);
        }
        area.removeFromTop(std::min(area.getHeight(), knobRows * knobCellHeight));
        for (const auto& [slider, label] : content.sliderRows)
        {
            auto row = area.removeFromTop(std::min(area.getHeight(), rowHeight));
            label->setBounds(row.removeFromLeft(std::min(row.getWidth(), 96)));
            slider->setSliderStyle(juce::Slider::LinearHorizontal);
            slider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 74, 22);
            slider->setBounds(row);
            area.removeFromTop(std::min(area.getHeight(), 4));
        }
        juce::Rectangle<int> row;
        for (size_t i = 0; i < content.others.size(); ++i)
        {
            auto* other = content.others[i];
            if (other == &presetList || other == spectrumAnalyzer.get())
            {
                other->setBounds(area.removeFromTop(std::min(area.getHeight(), 160)));
                area.removeFromTop(std::min(area.getHeight(), 6));
                continue;
            }
            if (row.getWidth() <= 0)
            {
                row = area.removeFromTop(std::min(area.getHeight(), rowHeight));
                area.removeFromTop(std::min(area.getHeight(), 6));
            }
            const int itemWidth = std::max(0, (area.getWidth() - 12) / 3);
            other->setBounds(row.removeFromLeft(std::min(row.getWidth(), itemWidth)));
            row.removeFromLeft(std::min(row.getWidth(), 6));
            if (row.getWidth() < itemWidth / 2)
                row = {};
        }
    }

    if (pageIndex == 0)
    {
        inputMeterArea = {cardGap, columnBottom[0], columnWidth, 24};
        outputMeterArea = {2 * cardGap + columnWidth, columnBottom[0], columnWidth, 24};
        columnBottom[0] += 24 + cardGap;
    }
    const int pageHeight = std::max(columnBottom[0], columnBottom[1]) + 2;
    moduleSurface.setBounds(moduleSurface.getX(), moduleSurface.getY(), std::max(0, innerWidth - 4),
                            std::max(pageHeight, viewport.getHeight()));

    jumpBox.clear(juce::dontSendNotification);
    for (size_t i = 0; i < cards.size(); ++i)
        jumpBox.addItem(cards[i].title, static_cast<int>(i) + 1);
    moduleSurface.repaint();
}

void TarnAudioProcessorEditor::showAudioSettings()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    // The device selector needs the standalone holder, which the shared library cannot name;
    // until then the button does nothing.
}
