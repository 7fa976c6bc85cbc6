/*
 * Builds the processor's editor and connects every control to it. The constructor works in a fixed
 * order: it captions the labels, binds sliders, toggles and boxes to the processor's parameter
 * tree through attachments (each binding is also recorded in bindings), fills the boxes, styles
 * the controls and sets their callbacks. It then moves every child except six header controls onto
 * a module surface, which a vertically scrolling viewport shows, and starts a 66 ms timer. The
 * caption and id tables below are matched to their controls by index, so each table and its member
 * array must keep the same order and length.
 */
#include "editor/TarnAudioProcessorEditor.h"

#include "editor/EditorPalette.h"
#include "editor/SpectrumAnalyzer.h"
#include "processor/ParameterIds.h"

#include <algorithm>

namespace
{
namespace Ids = ParameterIds;

// Captions and ids of the 27 sliders of the main row, in member order.
constexpr std::array<const char*, 27> mainSliderCaptions{
    "Drive",      "Volume",    "Gate",      "Gate Attack", "Gate Release", "Gate Hyst",  "Gate Range",
    "Boost",      "Bass",      "Mid",       "Treble",      "Presence",     "Delay Time", "Delay Mix",
    "Reverb Mix", "Cab Blend", "Cab Pan",   "Cab A Level", "Cab B Level",  "IR Low Cut", "IR High Cut",
    "IR Level",   "Pitch",     "Tight Cut", "Wah Freq",    "Wah Depth",    "Kill Depth"};
// Index i in this table and in mainSliderCaptions names the same control. makeAttachments binds
// mainSliders[i] to mainSliderIds[i], and the constructor captions mainSliderLabels[i] from the
// captions table. Reordering one table without the other puts a caption over the wrong parameter.
constexpr std::array<const char*, 27> mainSliderIds{
    Ids::drive,         Ids::outputVolume,     Ids::gateThreshold,  Ids::gateAttackMs,
    Ids::gateReleaseMs, Ids::gateHysteresisDb, Ids::gateRangeDb,    Ids::boostDb,
    Ids::ampBassDb,     Ids::ampMidDb,         Ids::ampTrebleDb,    Ids::ampPresenceDb,
    Ids::delayTimeMs,   Ids::delayMix,         Ids::reverbMix,      Ids::cabBlend,
    Ids::cabPan,        Ids::cabLevelA,        Ids::cabLevelB,      Ids::irLowCutHz,
    Ids::irHighCutHz,   Ids::irLevelDb,        Ids::pitchShiftSemi, Ids::tightLowCutHz,
    Ids::wahCenterHz,   Ids::wahDepth,         Ids::killDepth};
// Main-row indices of the sliders drawn as horizontal rows rather than knobs.
constexpr int firstPerformanceSlider = 22; // "Pitch" .. "Kill Depth"
// Indices 3 to 6 are the gate attack, release, hysteresis and range sliders, and 17 and 18 are the
// two cabinet levels. All of them lie below firstPerformanceSlider, so styleControls first makes
// them captioned knobs and then restyles them as horizontal bars.
constexpr std::array<int, 6> linearMainSliders{3, 4, 5, 6, 17, 18};

// This table has no caption table. styleControls pairs reverbSliders[0] to [3] by hand with the
// room, damping, width and pre-delay labels, so this order must follow that pairing.
constexpr std::array<const char*, 4> reverbIds{Ids::reverbRoomSize, Ids::reverbDamping, Ids::reverbWidth,
                                               Ids::reverbPreDelayMs};
constexpr std::array<const char*, 9> distCaptions{"Gain",   "Drive", "Tone",     "Mix", "Output",
                                                  "LowCut", "HiCut", "Presence", "Gate"};
// Matched to distCaptions by index, so the "LowCut" knob drives the tight-filter parameter and
// "Gate" drives the distortion's own gate.
constexpr std::array<const char*, 9> distIds{Ids::distGainDb,  Ids::distDrive,      Ids::distTone,
                                             Ids::distMix,     Ids::distOutputDb,   Ids::distTightHz,
                                             Ids::distHiCutHz, Ids::distPresenceDb, Ids::distGateDb};
constexpr std::array<const char*, 6> compCaptions{"Thresh", "Ratio", "Attack", "Release", "Makeup", "Mix"};
constexpr std::array<const char*, 6> compIds{Ids::compThreshDb,  Ids::compRatio,    Ids::compAttackMs,
                                             Ids::compReleaseMs, Ids::compMakeupDb, Ids::compMix};
constexpr std::array<const char*, 3> chorusCaptions{"Rate", "Depth", "Mix"};
constexpr std::array<const char*, 3> chorusIds{Ids::chorusRate, Ids::chorusDepth, Ids::chorusMix};
// The phaser and flanger rows share these captions. The constructor captions both label arrays in
// one loop bounded by phaserLabels, which assumes both arrays have four entries, like this table.
constexpr std::array<const char*, 4> modCaptions{"Rate", "Depth", "Feedback", "Mix"};
constexpr std::array<const char*, 4> phaserIds{Ids::phaserRate, Ids::phaserDepth, Ids::phaserFeedback, Ids::phaserMix};
constexpr std::array<const char*, 4> flangerIds{Ids::flangerRate, Ids::flangerDepth, Ids::flangerFeedback,
                                                Ids::flangerMix};
// Rate comes first and depth second, because styleControls pairs tremoloSliders[0] and [1] with
// the rate and depth labels in that order.
constexpr std::array<const char*, 2> tremoloIds{Ids::tremoloRate, Ids::tremoloDepth};
// Three knobs per band, in frequency, gain, Q order, matched index for index with peqIds below.
constexpr std::array<const char*, 9> peqCaptions{"Freq1", "Gain1", "Q1",    "Freq2", "Gain2",
                                                 "Q2",    "Freq3", "Gain3", "Q3"};
constexpr std::array<const char*, 9> peqIds{Ids::peqBand1Freq, Ids::peqBand1GainDb, Ids::peqBand1Q,
                                            Ids::peqBand2Freq, Ids::peqBand2GainDb, Ids::peqBand2Q,
                                            Ids::peqBand3Freq, Ids::peqBand3GainDb, Ids::peqBand3Q};
// Tempo comes first and level second, matching how styleControls pairs metroSliders with
// metroBpmLabel and metroLevelLabel.
constexpr std::array<const char*, 2> metroIds{Ids::metroBpm, Ids::metroLevel};

// Item ids run 1, 2, 3 in list order, because a combo box reserves id 0 for "nothing selected".
// The nth item therefore has id n + 1; for example, sizeBox's id 2 is "Medium".
void addItems(juce::ComboBox& box, std::initializer_list<const char*> items)
{
    int id = 1;
    for (const auto* item : items)
        box.addItem(item, id++);
}

// A textOn of 0 leaves the on-state text colour untouched, so this helper can never set that
// colour to fully transparent black.
void styleTextButton(juce::TextButton& button, juce::uint32 colour, juce::uint32 onColour, juce::uint32 textOff,
                     juce::uint32 textOn)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(colour));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(onColour));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(textOff));
    if (textOn != 0)
        button.setColour(juce::TextButton::textColourOnId, juce::Colour(textOn));
}

// Only the tick colour differs between toggles. The caption colour is the same warm tone that
// styleKnob gives knob labels.
void styleToggle(juce::ToggleButton& toggle, juce::uint32 tick)
{
    toggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(tick));
    toggle.setColour(juce::ToggleButton::textColourId, juce::Colour(0xffc5b7a4));
}

void styleReadOut(juce::Label& label, juce::Justification justification, juce::uint32 colour)
{
    label.setJustificationType(justification);
    label.setColour(juce::Label::textColourId, juce::Colour(colour));
}

// JUCE 7.0.5 has no FontOptions: a label's "current font at height h" is Font::withHeight.
void setFontHeight(juce::Label& label, float height, bool bold = false)
{
    // Keeps the label's current typeface and style and changes only the height. Passing bold adds
    // weight on top of whatever style the font already has.
    auto font = label.getFont().withHeight(height);
    if (bold)
        font = font.boldened();
    label.setFont(font);
}
} // namespace

// Later steps depend on earlier ones. Each addAndMakeVisible call must come before the reparenting
// loop below, or that control stays on the editor outside the viewport. The viewport and jumpBox
// must be added after that loop, so that they do stay on the editor.
TarnAudioProcessorEditor::TarnAudioProcessorEditor(TarnAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), processor(processorToEdit)
{
    // Captions are read from the tables above by index, so no label array may be longer than its
    // table.
    for (size_t i = 0; i < mainSliderLabels.size(); ++i)
        mainSliderLabels[i].setText(mainSliderCaptions[i], juce::dontSendNotification);
    for (size_t i = 0; i < distLabels.size(); ++i)
        distLabels[i].setText(distCaptions[i], juce::dontSendNotification);
    for (size_t i = 0; i < compLabels.size(); ++i)
        compLabels[i].setText(compCaptions[i], juce::dontSendNotification);
    for (size_t i = 0; i < chorusLabels.size(); ++i)
        chorusLabels[i].setText(chorusCaptions[i], juce::dontSendNotification);
    for (size_t i = 0; i < phaserLabels.size(); ++i)
    {
        phaserLabels[i].setText(modCaptions[i], juce::dontSendNotification);
        flangerLabels[i].setText(modCaptions[i], juce::dontSendNotification);
    }
    for (size_t i = 0; i < peqLabels.size(); ++i)
        peqLabels[i].setText(peqCaptions[i], juce::dontSendNotification);
    alignLabel.setText("Align: --", juce::dontSendNotification);

    // Sliders and toggles take their parameter values here, as each attachment is made. The boxes
    // have no items yet, so a box attachment cannot select one; the choiceBoxes loop further down
    // selects them once the items exist.
    makeAttachments();
    // The look-and-feel is set on the editor itself, and its children reach it through their
    // parent. The destructor clears it before this member is destroyed.
    setLookAndFeel(&lookAndFeel);

    // These are defaults set on the editor. The ten boxes in the loop further down set their own
    // warmer colours, which override these for those boxes.
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff141518));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff2a2c31));
    setColour(juce::ComboBox::textColourId, juce::Colour(0xffeceff4));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff1f2228));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xffd8dce3));
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xff101114));
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xffeef1f7));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0xff2a2d33));

    addComboItems();
    styleControls();
    attachActions();
    // The notification is asynchronous, so the onChange that attachActions set runs selectSize
    // only after the constructor has returned.
    sizeBox.setSelectedId(2, juce::sendNotificationAsync);
    // Id 1 is the first entry of getMidiMappableParameters, as addComboItems numbers that list
    // from 1.
    midiLearnTargetBox.setSelectedId(1, juce::sendNotificationAsync);
    // Set without notification, so no page-visibility update runs before the page setup further
    // down.
    showTunerToggle.setToggleState(false, juce::dontSendNotification);
    // Outside the standalone program the button stays visible but disabled.
    audioSettingsButton.setEnabled(processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);

    // The rows are filled before setModel, because setModel makes the list read the model's
    // contents straight away.
    presetListModel.rows = TarnAudioProcessor::getFactoryPresets();
    presetList.setModel(&presetListModel);
    presetList.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff1a1a1a));
    presetList.setColour(juce::ListBox::outlineColourId, juce::Colour(0xff404040));
    presetList.setOutlineThickness(1);

    // Added to the editor here, the analyser is one of the children that the reparenting loop
    // below moves onto the module surface.
    spectrumAnalyzer = std::make_unique<SpectrumAnalyzer>();
    addAndMakeVisible(*spectrumAnalyzer);

    // Covers every box on the module surface. jumpBox is not listed; it gets its own colours when
    // it is added further down.
    for (auto* box : {&sizeBox, &ampTypeBox, &oversamplingBox, &delayDivisionBox, &killRateBox, &midiLearnTargetBox,
                      &tremoloShapeBox, &tremoloDivisionBox, &timeSigBox, &distModeBox})
    {
        box->setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff181410));
        box->setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff514033));
        box->setColour(juce::ComboBox::textColourId, juce::Colour(0xfff1e8d8));
        box->setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffc49a62));
    }
    // The read-out labels all get one smaller height. Other labels keep the heights styleControls
    // gave them.
    for (auto* label : {&cabHeaderLabel, &slotALabel, &slotBLabel, &alignLabel, &midiStatusLabel, &backgroundLabel,
                        &namStatusLabel, &namMatchLabel})
        setFontHeight(*label, 12.5f);

    // Shown exactly as the timer would show it, the built-in picture until the file's is drawn;
    // opening the editor leaves the stored path alone.
    backgroundLoader.onFinished = [this](int job, const juce::Image& picture) { backgroundFinished(job, picture); };
    lastBackgroundPath = processor.getBackgroundImagePath();
    drawBackgroundPath(lastBackgroundPath);

    // The box attachments were made before the boxes had items, so they could not select one.
    const std::array<std::pair<juce::ComboBox*, const char*>, 8> choiceBoxes{
        {{&ampTypeBox, Ids::ampType},
         {&oversamplingBox, Ids::oversamplingMode},
         {&delayDivisionBox, Ids::delayDivision},
         {&killRateBox, Ids::killRate},
         {&distModeBox, Ids::distMode},
         {&tremoloShapeBox, Ids::tremoloShape},
         {&tremoloDivisionBox, Ids::tremoloDivision},
         {&timeSigBox, Ids::metroTimeSig}}};
    // A choice parameter's raw value is its item index, so a raw 2.0 selects the third item,
    // "Lead" in ampTypeBox. dontSendNotification keeps the attachment from writing the value back.
    // An id with no matching parameter leaves its box unselected.
    for (const auto& [box, id] : choiceBoxes)
        if (const auto* raw = processor.parameters.getRawParameterValue(id))
            box->setSelectedItemIndex(static_cast<int>(raw->load()), juce::dontSendNotification);

    // These six controls stay direct children of the editor, so they do not scroll with the module
    // surface.
    const std::array<const juce::Component*, 6> headerControls{&ampPageButton, &fxPageButton, &toolsPageButton,
                                                               &sizeLabel,     &sizeBox,      &audioSettingsButton};
    const auto children = getChildren(); // a copy: moving a child changes the editor's list
    // Every other child added so far, including the spectrum analyser, moves to moduleSurface.
    // addChildComponent takes each child out of the editor and leaves its visibility unchanged.
    // The viewport and jumpBox are added only after this loop, and that order is what keeps them
    // on the editor.
    for (auto* child : children)
        if (std::find(headerControls.begin(), headerControls.end(), child) == headerControls.end())
            moduleSurface.addChildComponent(child);
    // The surface scrolls under the pointer: a knob taking the wheel would be retuned by a player
    // who only meant to scroll, one undo step per notch. The wheel goes on to the viewport.
    for (auto* child : moduleSurface.getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*>(child))
            slider->setScrollWheelEnabled(false);

    addAndMakeVisible(viewport);
    // false means the viewport does not delete the surface. The surface is a member of the editor
    // and is destroyed with it.
    viewport.setViewedComponent(&moduleSurface, false);
    // Shows a vertical scroll bar only. The last flag false disallows horizontal scrolling without
    // a visible bar.
    viewport.setScrollBarsShown(true, false, false, false);

    // Through this callback the surface paints the module cards behind its children.
    moduleSurface.onPaint = [this](juce::Graphics& g) { paintModuleCards(g); };

    // The read-outs are filled only after every control is created and placed, so they show real
    // values from the first frame on.
    refreshCabSection();
    refreshTuner();
    refreshStatus();

    // Both snapshots start as the current state, so comparing before either capture switches
    // between two identical states.
    processor.getStateInformation(snapshotA);
    snapshotB = snapshotA;

    // Starts on page 0 at the top. Page visibility is settled before resized lays out the
    // controls.
    pageIndex = 0;
    viewport.setViewPosition(0, 0);
    updatePageVisibility();
    resized();

    // Added after the reparenting loop, so this box stays on the editor and does not scroll with
    // the modules.
    addAndMakeVisible(jumpBox);
    jumpBox.setTextWhenNothingSelected("Jump to module");
    jumpBox.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff211c17));
    jumpBox.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff514033));
    jumpBox.setColour(juce::ComboBox::textColourId, juce::Colour(0xffc49a62));
    jumpBox.onChange = [this] { jumpToModule(); };

    // The window is renamed later, from the message loop, because while the constructor runs the
    // editor is not yet inside any window. The SafePointer turns the call into a no-op if the
    // editor has been deleted by then.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        juce::Component::SafePointer<TarnAudioProcessorEditor> safeThis(this);
        juce::MessageManager::callAsync(
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->renameStandaloneWindow();
            });
    }

    // A 66 ms interval gives about fifteen ticks per second.
    startTimer(66);
    // Applied synchronously, so the editor has its size when the constructor returns. The sizeBox
    // notification queued above arrives only after this.
    applySizePreset(1);
}

TarnAudioProcessorEditor::~TarnAudioProcessorEditor()
{
    // Children find their look-and-feel through the editor, and the lookAndFeel member is
    // destroyed right after this body. The pointer is therefore cleared first.
    setLookAndFeel(nullptr);
    // The list must not keep a pointer to a model that is destroyed before it.
    presetList.setModel(nullptr);
}

//==============================================================================
void TarnAudioProcessorEditor::bindSlider(juce::Slider& slider, const char* id,
                                          std::unique_ptr<SliderAttachment>& attachment)
{
    // The attachment sets the slider's range and value from the parameter as it is made, and
    // assigning it destroys any attachment the slot held before. The id and control are recorded
    // in bindings in the same order the attachments are made.
    attachment = std::make_unique<SliderAttachment>(processor.parameters, id, slider);
    bindings.push_back({id, &slider});
}

void TarnAudioProcessorEditor::bindButton(juce::Button& button, const char* id,
                                          std::unique_ptr<ButtonAttachment>& attachment)
{
    attachment = std::make_unique<ButtonAttachment>(processor.parameters, id, button);
    bindings.push_back({id, &button});
}

void TarnAudioProcessorEditor::bindBox(juce::ComboBox& box, const char* id,
                                       std::unique_ptr<ComboBoxAttachment>& attachment)
{
    attachment = std::make_unique<ComboBoxAttachment>(processor.parameters, id, box);
    bindings.push_back({id, &box});
}

void TarnAudioProcessorEditor::makeAttachments()
{
    // s walks sliderAttachments in order. The assertion checks that the count of slots used equals
    // the array's size, so adding a slider here also needs a new slot in that array.
    size_t s = 0;
    for (size_t i = 0; i < mainSliders.size(); ++i)
        bindSlider(mainSliders[i], mainSliderIds[i], sliderAttachments[s++]);
    for (size_t i = 0; i < reverbSliders.size(); ++i)
        bindSlider(reverbSliders[i], reverbIds[i], sliderAttachments[s++]);
    bindSlider(inputTrimSlider, Ids::inputTrimDb, sliderAttachments[s++]);
    bindSlider(limiterThreshSlider, Ids::limiterThreshDb, sliderAttachments[s++]);
    bindSlider(delayFeedbackSlider, Ids::delayFeedback, sliderAttachments[s++]);
    bindSlider(delayModRateSlider, Ids::delayModRate, sliderAttachments[s++]);
    bindSlider(delayModDepthSlider, Ids::delayModDepth, sliderAttachments[s++]);
    bindSlider(namBlendSlider, Ids::namBlend, sliderAttachments[s++]);
    bindSlider(widenerWidthSlider, Ids::widenerWidth, sliderAttachments[s++]);
    jassert(s == sliderAttachments.size());

    // Entry i uses buttonAttachments[i], so that array needs at least fourteen slots.
    const std::array<std::pair<juce::Button*, const char*>, 14> toggles{{{&globalBypassToggle, Ids::globalBypass},
                                                                         {&namBypassToggle, Ids::namBypass},
                                                                         {&namAutoMatchToggle, Ids::namAutoMatch},
                                                                         {&namFullRigToggle, Ids::namFullRig},
                                                                         {&widenerToggle, Ids::widenerEnable},
                                                                         {&irPhaseToggle, Ids::irPhaseInvert},
                                                                         {&delaySyncToggle, Ids::delaySync},
                                                                         {&flipAToggle, Ids::cabFlipA},
                                                                         {&flipBToggle, Ids::cabFlipB},
                                                                         {&metalModeToggle, Ids::metalMode},
                                                                         {&wahToggle, Ids::wahEnable},
                                                                         {&autoWahToggle, Ids::wahAuto},
                                                                         {&killSwitchToggle, Ids::killEnable},
                                                                         {&limiterToggle, Ids::limiterEnabled}}};
    for (size_t i = 0; i < toggles.size(); ++i)
        bindButton(*toggles[i].first, toggles[i].second, buttonAttachments[i]);

    // Only these four boxes use boxAttachments. Every other box binds through an attachment member
    // of its own further down.
    bindBox(ampTypeBox, Ids::ampType, boxAttachments[0]);
    bindBox(oversamplingBox, Ids::oversamplingMode, boxAttachments[1]);
    bindBox(delayDivisionBox, Ids::delayDivision, boxAttachments[2]);
    bindBox(killRateBox, Ids::killRate, boxAttachments[3]);

    // Each effect module binds its enable toggle first, then its sliders against its id table by
    // index, then any boxes it has.
    bindButton(distToggle, Ids::distEnable, distEnableAttachment);
    bindBox(distModeBox, Ids::distMode, distModeAttachment);
    for (size_t i = 0; i < distSliders.size(); ++i)
        bindSlider(distSliders[i], distIds[i], distAttachments[i]);

    bindButton(compToggle, Ids::compEnable, compEnableAttachment);
    for (size_t i = 0; i < compSliders.size(); ++i)
        bindSlider(compSliders[i], compIds[i], compAttachments[i]);

    bindButton(chorusToggle, Ids::chorusEnable, chorusEnableAttachment);
    for (size_t i = 0; i < chorusSliders.size(); ++i)
        bindSlider(chorusSliders[i], chorusIds[i], chorusAttachments[i]);

    bindButton(phaserToggle, Ids::phaserEnable, phaserEnableAttachment);
    for (size_t i = 0; i < phaserSliders.size(); ++i)
        bindSlider(phaserSliders[i], phaserIds[i], phaserAttachments[i]);

    bindButton(flangerToggle, Ids::flangerEnable, flangerEnableAttachment);
    for (size_t i = 0; i < flangerSliders.size(); ++i)
        bindSlider(flangerSliders[i], flangerIds[i], flangerAttachments[i]);

    bindButton(tremoloToggle, Ids::tremoloEnable, tremoloEnableAttachment);
    bindButton(tremoloSyncToggle, Ids::tremoloSync, tremoloSyncAttachment);
    for (size_t i = 0; i < tremoloSliders.size(); ++i)
        bindSlider(tremoloSliders[i], tremoloIds[i], tremoloAttachments[i]);
    bindBox(tremoloShapeBox, Ids::tremoloShape, tremoloShapeAttachment);
    bindBox(tremoloDivisionBox, Ids::tremoloDivision, tremoloDivisionAttachment);

    bindButton(peqToggle, Ids::peqEnable, peqEnableAttachment);
    for (size_t i = 0; i < peqSliders.size(); ++i)
        bindSlider(peqSliders[i], peqIds[i], peqAttachments[i]);

    bindButton(metroToggle, Ids::metroEnable, metroEnableAttachment);
    bindButton(metroSyncToggle, Ids::metroSync, metroSyncAttachment);
    for (size_t i = 0; i < metroSliders.size(); ++i)
        bindSlider(metroSliders[i], metroIds[i], metroAttachments[i]);
    bindBox(timeSigBox, Ids::metroTimeSig, timeSigAttachment);

    bindSlider(looperLevelSlider, Ids::looperLevel, looperLevelAttachment);
}

// Each box's item order must follow its choice parameter's order, because the constructor selects
// a box's item by the parameter's raw index.
void TarnAudioProcessorEditor::addComboItems()
{
    addItems(sizeBox, {"Small", "Medium", "Large", "XLarge"});
    addItems(ampTypeBox, {"Clean", "Crunch", "Lead"});
    addItems(oversamplingBox, {"Off", "2x", "4x"});
    addItems(delayDivisionBox, {"1/4", "1/8", "1/8D", "1/8T", "1/16"});
    addItems(killRateBox, {"1/4", "1/8", "1/16", "1/32"});
    addItems(distModeBox, {"Tight", "Brutal", "Fuzz", "Insane"});
    addItems(tremoloShapeBox, {"Sine", "Square", "Triangle"});
    addItems(tremoloDivisionBox, {"1/4", "1/8", "1/8D", "1/8T", "1/16"});
    addItems(timeSigBox, {"4/4", "3/4", "6/8", "5/4", "7/8"});
    // Ids run from 1 in the order getMidiMappableParameters returns its rows.
    int id = 1;
    for (const auto& row : TarnAudioProcessor::getMidiMappableParameters())
        midiLearnTargetBox.addItem(row.label, id++);
}

void TarnAudioProcessorEditor::styleKnob(juce::Slider& slider, juce::Label& label)
{
    // Gives the slider a rotary drag style with a value box below, then centres and bolds its
    // caption, colours it, and makes both slider and caption visible.
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 62, 16);
    addAndMakeVisible(slider);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, juce::Colour(0xffc5b7a4));
    setFontHeight(label, 12.0f, true);
    slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xffd45a3e));
    // Alt-double-click returns the slider to its value at this moment. styleControls runs after
    // makeAttachments, so that value is the parameter's value when the editor opened, which is not
    // necessarily the parameter's default.
    slider.setDoubleClickReturnValue(true, slider.getValue(), juce::ModifierKeys::altModifier);
    addAndMakeVisible(label);
}

void TarnAudioProcessorEditor::styleControls()
{
    // Makes each listed control visible on the editor. Sliders and labels not listed here are made
    // visible through styleKnob or the performance loop below. The constructor later moves every
    // one of them except the header controls onto the module surface.
    for (auto* c : std::initializer_list<juce::Component*>{&ampPageButton,
                                                           &fxPageButton,
                                                           &toolsPageButton,
                                                           &sizeLabel,
                                                           &sizeBox,
                                                           &audioSettingsButton,
                                                           &loadIrButton,
                                                           &clearIrButton,
                                                           &loadAButton,
                                                           &clearAButton,
                                                           &loadBButton,
                                                           &clearBButton,
                                                           &autoAlignButton,
                                                           &savePresetButton,
                                                           &loadPresetButton,
                                                           &captureAButton,
                                                           &captureBButton,
                                                           &loadBackgroundButton,
                                                           &clearBackgroundButton,
                                                           &loadNamButton,
                                                           &clearNamButton,
                                                           &globalBypassToggle,
                                                           &namBypassToggle,
                                                           &namAutoMatchToggle,
                                                           &namFullRigToggle,
                                                           &widenerToggle,
                                                           &compareBToggle,
                                                           &showTunerToggle,
                                                           &irPhaseToggle,
                                                           &delaySyncToggle,
                                                           &flipAToggle,
                                                           &flipBToggle,
                                                           &metalModeToggle,
                                                           &wahToggle,
                                                           &autoWahToggle,
                                                           &killSwitchToggle,
                                                           &undoButton,
                                                           &redoButton,
                                                           &ampTypeBox,
                                                           &ampTypeLabel,
                                                           &oversamplingBox,
                                                           &oversamplingLabel,
                                                           &delayDivisionBox,
                                                           &delayDivisionLabel,
                                                           &killRateBox,
                                                           &killRateLabel,
                                                           &midiLearnTargetBox,
                                                           &midiLearnButton,
                                                           &cabHeaderLabel,
                                                           &slotALabel,
                                                           &slotBLabel,
                                                           &alignLabel,
                                                           &tunerNoteLabel,
                                                           &tunerDetailLabel,
                                                           &midiStatusLabel,
                                                           &backgroundLabel,
                                                           &namStatusLabel,
                                                           &namMatchLabel,
                                                           &namBlendLabel,
                                                           &widenerWidthLabel,
                                                           &limiterToggle,
                                                           &clipLabel,
                                                           &namBlendSlider,
                                                           &widenerWidthSlider,
                                                           &presetList,
                                                           &factoryLoadButton,
                                                           &factoryPresetsLabel,
                                                           &distToggle,
                                                           &distModeBox,
                                                           &distModeLabel,
                                                           &compToggle,
                                                           &chorusToggle,
                                                           &phaserToggle,
                                                           &flangerToggle,
                                                           &tremoloToggle,
                                                           &tremoloSyncToggle,
                                                           &tremoloShapeBox,
                                                           &tremoloDivisionBox,
                                                           &tremoloShapeLabel,
                                                           &tremoloDivisionLabel,
                                                           &peqToggle,
                                                           &metroToggle,
                                                           &metroSyncToggle,
                                                           &tapTempoButton,
                                                           &timeSigBox,
                                                           &timeSigLabel,
                                                           &looperRecButton,
                                                           &looperPlayButton,
                                                           &looperStopButton,
                                                           &looperClearButton,
                                                           &looperStateLabel})
        addAndMakeVisible(c);

    // Indices 0 to 21 become captioned knobs. This includes the six indices in linearMainSliders,
    // which the next loop restyles.
    for (int i = 0; i < firstPerformanceSlider; ++i)
        styleKnob(mainSliders[static_cast<size_t>(i)], mainSliderLabels[static_cast<size_t>(i)]);
    // These sliders keep the caption styleKnob added, but are drawn as horizontal bars with the
    // value box on the right.
    for (const int i : linearMainSliders)
    {
        mainSliders[static_cast<size_t>(i)].setSliderStyle(juce::Slider::LinearHorizontal);
        mainSliders[static_cast<size_t>(i)].setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 20);
    }
    // The performance sliders, Pitch up to numMainSliders, are bars with right-aligned captions.
    // They skip styleKnob, so they are made visible here.
    for (int i = firstPerformanceSlider; i < numMainSliders; ++i)
    {
        auto& slider = mainSliders[static_cast<size_t>(i)];
        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 54, 18);
        mainSliderLabels[static_cast<size_t>(i)].setJustificationType(juce::Justification::centredRight);
        addAndMakeVisible(slider);
        addAndMakeVisible(mainSliderLabels[static_cast<size_t>(i)]);
    }
    styleKnob(reverbSliders[0], reverbRoomLabel);
    styleKnob(reverbSliders[1], reverbDampingLabel);
    styleKnob(reverbSliders[2], reverbWidthLabel);
    styleKnob(reverbSliders[3], reverbPreDelayLabel);
    styleKnob(inputTrimSlider, inputTrimLabel);
    styleKnob(limiterThreshSlider, limiterThreshLabel);
    styleKnob(delayFeedbackSlider, delayFeedbackLabel);
    styleKnob(delayModRateSlider, delayModRateLabel);
    styleKnob(delayModDepthSlider, delayModDepthLabel);
    for (size_t i = 0; i < distSliders.size(); ++i)
        styleKnob(distSliders[i], distLabels[i]);
    for (size_t i = 0; i < compSliders.size(); ++i)
        styleKnob(compSliders[i], compLabels[i]);
    for (size_t i = 0; i < chorusSliders.size(); ++i)
        styleKnob(chorusSliders[i], chorusLabels[i]);
    for (size_t i = 0; i < phaserSliders.size(); ++i)
    {
        styleKnob(phaserSliders[i], phaserLabels[i]);
        styleKnob(flangerSliders[i], flangerLabels[i]);
    }
    styleKnob(tremoloSliders[0], tremoloRateLabel);
    styleKnob(tremoloSliders[1], tremoloDepthLabel);
    for (size_t i = 0; i < peqSliders.size(); ++i)
        styleKnob(peqSliders[i], peqLabels[i]);
    styleKnob(metroSliders[0], metroBpmLabel);
    styleKnob(metroSliders[1], metroLevelLabel);
    // styleKnob makes the slider and its caption visible and colours them first; the slider is
    // then restyled as a bar.
    styleKnob(looperLevelSlider, looperLevelLabel);
    looperLevelSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    looperLevelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 56, 18);

    // These two sliders were made visible by the list above, not by styleKnob, so their captions
    // get no knob styling.
    for (auto* slider : {&namBlendSlider, &widenerWidthSlider})
    {
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 56, 20);
    }
    namBlendLabel.setJustificationType(juce::Justification::centredLeft);
    widenerWidthLabel.setJustificationType(juce::Justification::centredLeft);

    // Toggles are grouped by tick colour: amber for these, blue for the phase and flip switches,
    // and a separate colour for each remaining toggle.
    for (auto* t : {&showTunerToggle, &delaySyncToggle, &wahToggle, &autoWahToggle, &namBypassToggle,
                    &namAutoMatchToggle, &namFullRigToggle, &chorusToggle, &flangerToggle, &peqToggle})
        styleToggle(*t, 0xffc49a62);
    for (auto* t : {&irPhaseToggle, &flipAToggle, &flipBToggle})
        styleToggle(*t, 0xff86c7ff);
    styleToggle(metalModeToggle, 0xffff9254);
    styleToggle(killSwitchToggle, 0xffff7070);
    styleToggle(distToggle, 0xffff8c5e);
    styleToggle(compToggle, 0xffe6a040);
    styleToggle(phaserToggle, 0xffa89a88);
    styleToggle(tremoloToggle, 0xffff8860);
    styleToggle(tremoloSyncToggle, 0xfff2c16b);
    styleToggle(metroToggle, 0xffffe070);
    styleToggle(metroSyncToggle, 0xffffd55c);
    // Only the tick colour is set, so the limiter toggle's caption keeps its default colour rather
    // than the shared caption tone.
    limiterToggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(0xffff4500));

    // textOn is 0, so these four buttons keep whatever on-state text colour they already had.
    for (auto* b : {&factoryLoadButton, &audioSettingsButton, &midiLearnButton, &tapTempoButton})
        styleTextButton(*b, 0xff34241b, 0xff683625, 0xfff1e8d8, 0);
    for (auto* b : {&loadAButton, &clearAButton, &loadBButton, &clearBButton, &autoAlignButton, &savePresetButton,
                    &loadPresetButton, &captureAButton, &captureBButton, &loadBackgroundButton, &clearBackgroundButton,
                    &loadNamButton, &clearNamButton, &undoButton, &redoButton})
        styleTextButton(*b, 0xff211c17, 0xff643222, 0xffc5b7a4, 0xffffffff);
    // Only the record button's base colour changes; its other colours stay as they were.
    looperRecButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff8b2020));

    sizeLabel.setJustificationType(juce::Justification::centredRight);
    for (auto* l : {&ampTypeLabel, &oversamplingLabel, &delayDivisionLabel, &killRateLabel, &distModeLabel,
                    &tremoloShapeLabel, &tremoloDivisionLabel, &timeSigLabel})
        l->setJustificationType(juce::Justification::centredLeft);
    styleReadOut(cabHeaderLabel, juce::Justification::centredLeft, 0xff90ee90);
    styleReadOut(slotALabel, juce::Justification::centredLeft, 0xffffffff);
    styleReadOut(slotBLabel, juce::Justification::centredLeft, 0xffffffff);
    styleReadOut(alignLabel, juce::Justification::centredLeft, 0xd9add8e6);
    styleReadOut(tunerNoteLabel, juce::Justification::centred, 0xffffa500);
    setFontHeight(tunerNoteLabel, 36.0f, true);
    styleReadOut(tunerDetailLabel, juce::Justification::centred, 0xfff5f5f5);
    styleReadOut(midiStatusLabel, juce::Justification::centredLeft, 0xffadd8e6);
    styleReadOut(backgroundLabel, juce::Justification::centredLeft, 0xffd3d3d3);
    styleReadOut(namStatusLabel, juce::Justification::centredLeft, 0xff90ee90);
    styleReadOut(namMatchLabel, juce::Justification::centredLeft, 0xbf90ee90);
    styleReadOut(clipLabel, juce::Justification::centred, 0xffff0000);
    // Fully transparent, so no box is drawn behind the clip text.
    clipLabel.setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    setFontHeight(clipLabel, 11.0f, true);
    styleReadOut(looperStateLabel, juce::Justification::centred, 0xff90ee90);
    factoryPresetsLabel.setColour(juce::Label::textColourId, juce::Colour(0xffa0a0a0));
    setFontHeight(factoryPresetsLabel, 13.0f, true);
}

// Runs inside the constructor, so every callback exists before the asynchronous box selections
// queued there arrive.
void TarnAudioProcessorEditor::attachActions()
{
    ampPageButton.onClick = [this] { showPage(0); };
    fxPageButton.onClick = [this] { showPage(1); };
    toolsPageButton.onClick = [this] { showPage(2); };
    sizeBox.onChange = [this] { selectSize(); };
    audioSettingsButton.onClick = [this] { showAudioSettings(); };

    // The single-IR load and clear buttons act on slot 0, the same slot as the A buttons.
    loadIrButton.onClick = [this] { chooseCabinetIr(0); };
    clearIrButton.onClick = [this] { clearCabinetIr(0); };
    loadAButton.onClick = [this] { chooseCabinetIr(0); };
    clearAButton.onClick = [this] { clearCabinetIr(0); };
    loadBButton.onClick = [this] { chooseCabinetIr(1); };
    clearBButton.onClick = [this] { clearCabinetIr(1); };
    autoAlignButton.onClick = [this] { autoAlignB(); };
    loadBackgroundButton.onClick = [this] { chooseBackgroundImage(); };
    clearBackgroundButton.onClick = [this] { clearBackgroundImage(); };
    loadNamButton.onClick = [this] { chooseNamModel(); };
    // refreshStatus runs right after unloading, so the read-outs change on the same click.
    clearNamButton.onClick = [this]
    {
        processor.unloadNamModel();
        refreshStatus();
    };

    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    loadPresetButton.onClick = [this] { chooseAndLoadPreset(); };
    captureAButton.onClick = [this] { captureSnapshot(false); };
    captureBButton.onClick = [this] { captureSnapshot(true); };
    // applySnapshot runs on every click, whether the click turns the toggle on or off.
    compareBToggle.onClick = [this] { applySnapshot(); };
    undoButton.onClick = [this]
    {
        processor.undo();
        refreshStatus();
    };
    redoButton.onClick = [this]
    {
        processor.redo();
        refreshStatus();
    };

    showTunerToggle.onClick = [this] { updatePageVisibility(); };
    midiLearnButton.onClick = [this] { armMidiLearn(); };
    factoryLoadButton.onClick = [this] { loadFactoryPreset(); };
    tapTempoButton.onClick = [this] { tapTempo(); };
    // The looper buttons only queue the command's integer value with the processor. The editor
    // keeps no looper state in these callbacks.
    looperRecButton.onClick = [this]
    { processor.pushLooperCommand(static_cast<int>(TarnAudioProcessor::LooperCommand::record)); };
    looperPlayButton.onClick = [this]
    { processor.pushLooperCommand(static_cast<int>(TarnAudioProcessor::LooperCommand::play)); };
    looperStopButton.onClick = [this]
    { processor.pushLooperCommand(static_cast<int>(TarnAudioProcessor::LooperCommand::stop)); };
    looperClearButton.onClick = [this]
    { processor.pushLooperCommand(static_cast<int>(TarnAudioProcessor::LooperCommand::clear)); };
}
