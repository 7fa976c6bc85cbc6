#pragma once

#include "editor/CabinetSectionWatch.h"
#include "editor/ModernKnobLookAndFeel.h"
#include "editor/StatusPrompt.h"
#include "editor/TapTempo.h"
#include "editor/background/BackgroundLoader.h"
#include "processor/TarnAudioProcessor.h"

#include <array>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

/// The plug-in's window content in both deliverables. Created only by
/// TarnAudioProcessor::createEditor, always destroyed before the processor; every member function
/// runs on the message thread. The processor is read only through its public operations and
/// atomics.
class TarnAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class SpectrumAnalyzer;

    /// One module card of the current page, in module-surface coordinates.
    struct Card
    {
        int x = 0, y = 0, width = 0, height = 0;
        juce::String title;
    };

    /// The scrolled content: holds every page control; its drawing is handed to `onPaint`.
    class ModuleSurface : public juce::Component
    {
    public:
        /// Called from paint with the surface's graphics context; empty means draw nothing.
        std::function<void(juce::Graphics&)> onPaint;
        void paint(juce::Graphics& g) override;
    };

    /// Rows of the factory preset list: "[category] name", one per factory preset in the
    /// processor's order, so row r is the preset applyFactoryPreset(r) applies.
    class PresetListModel : public juce::ListBoxModel
    {
    public:
        std::vector<TarnAudioProcessor::FactoryPreset> rows;
        int getNumRows() override;
        /// Rows outside 0 .. getNumRows() - 1 (the list asks for rows to fill its height) draw
        /// only the selection background, if any.
        void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    };

    /// One parameter attachment as the constructor made it: the parameter id and the control
    /// bound to it (a juce::Slider, juce::ToggleButton or juce::ComboBox).
    struct Binding
    {
        juce::String parameterId;
        juce::Component* control = nullptr;
    };

    explicit TarnAudioProcessorEditor(TarnAudioProcessor& processorToEdit);
    ~TarnAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /// Every attachment in the order made (for tests and tools that check the wiring).
    const std::vector<Binding>& getBindings() const noexcept { return bindings; }
    ModuleSurface& getModuleSurface() noexcept { return moduleSurface; }
    juce::ListBox& getPresetList() noexcept { return presetList; }
    SpectrumAnalyzer* getSpectrumAnalyzer() const noexcept { return spectrumAnalyzer.get(); }
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    int getPageIndex() const noexcept { return pageIndex; }
    /// The cards of the current page and the meter rectangles (empty except on page 0), in
    /// module-surface coordinates, as the last resized laid them out.
    const std::vector<Card>& getCards() const noexcept { return cards; }
    juce::Rectangle<int> getInputMeterArea() const noexcept { return inputMeterArea; }
    juce::Rectangle<int> getOutputMeterArea() const noexcept { return outputMeterArea; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    /// The page shown: 0 "Amp", 1 "FX", 2 "Tools".
    void showPage(int page);
    /// Window sizes: 0 Small, 1 Medium (960 x 660, also any unknown index), 2 Large, 3 XLarge.
    void applySizePreset(int index);
    void updatePageVisibility();

    /// The built-in background picture (2816 x 1536, from the embedded PNG).
    static juce::Image getBuiltInBackgroundImage();
    /// Reads an image file (an SVG drawn by the helper, placed in `view`); a null image when it
    /// does not decode or is wider or taller than 8192 px (checked from its header before
    /// decoding), or once `stop` (may be null) is raised. Never the message thread: the editor's
    /// background loader runs it.
    static juce::Image loadBackgroundImage(const juce::File& file, const SvgBackgroundReader::View& view = {},
                                           const StopSignal* stop = nullptr);
    /// Where the editor shows its background: the largest window at twice the largest display
    /// scale, seen through windows of every size's width-to-height ratio.
    static SvgBackgroundReader::View backgroundView();
    /// Starts drawing the picture of a file off the message thread; the background label says
    /// it is being drawn. When it loads it is shown and its path stored in the processor; when it
    /// does not, nothing changes. A later choice, a cleared background or a path the processor
    /// gets from elsewhere supersedes it.
    void setBackgroundImageFile(const juce::File& file);
    void clearBackgroundImage();
    /// Whether a background picture is being drawn (or drawn and not yet shown: the next timer
    /// tick, or the message loop, shows it).
    bool isBackgroundBeingDrawn() const { return backgroundLoader.isBusy(); }

    /// Gives the first enclosing juce::DocumentWindow the title "Orvel".
    void renameStandaloneWindow();

    // Preset files, A/B snapshots and performance controls. Each dialog only hands its answer to
    // one of these, so they run the same without a dialog.
    /// "Save Preset": the name dialog, whose answer goes to presetNameEntered.
    void showSavePresetDialog();
    /// Result 1 ("Save") opens the save chooser at PresetFile::startFileForName(typedName) in the
    /// documents folder; any other result does nothing.
    void presetNameEntered(int result, const juce::String& typedName);
    /// "Load Preset": the load chooser, whose file goes to loadPreset.
    void chooseAndLoadPreset();
    enum class PresetSave
    {
        written,
        needsConfirmation, // the file exists and the player has not agreed to replace it: untouched
        failed             // nothing written; getPresetMessage() says why
    };
    /// Writes the state blob to PresetFile::withDefaultExtension(chosen). replaceConfirmed: the
    /// player has agreed to replace the file `chosen` names (the save chooser asks that); a file
    /// the added extension names is never replaced on that answer.
    PresetSave savePresetAs(const juce::File& chosen, bool replaceConfirmed);
    /// Applies a preset file; false, with nothing changed and getPresetMessage() saying why, when
    /// the file is missing, unreadable, too large or not a state blob.
    bool loadPreset(const juce::File& file);
    /// The last preset action's problem (empty after a success); also shown in a box while the
    /// editor is on screen.
    const juce::String& getPresetMessage() const noexcept { return presetMessage; }
    /// "Capture A" / "Capture B": the current state into snapshot A or B.
    void captureSnapshot(bool intoB);
    /// "Compare B": applies snapshot B while the toggle is on, snapshot A while it is off.
    void applySnapshot();
    /// Factory "Load Preset": applies the selected row of the preset list, if any.
    void loadFactoryPreset();
    /// "Tap Tempo": a tempo from the taps goes into metroBpm and the MIDI status label.
    void tapTempo();
    TapTempo& getTapTempo() noexcept { return tapTempoCounter; }

    // Read-outs and file actions. Each file action is a handler taking the chosen file; the
    // dialogs only call it, so everything but the dialog runs without one.
    enum class ReadOut
    {
        midiStatus,
        background,
        namStatus,
        namMatch,
        cabHeader,
        slotA,
        slotB,
        alignment,
        tunerNote,
        tunerDetail,
        clip,
        looperState
    };
    const juce::Label& getReadOut(ReadOut which) const noexcept;
    /// Queues the model of an existing file and shows the slot's status at once; anything else
    /// (missing file, folder) does nothing. The load's outcome reaches the status at a later tick.
    void openNamModelFile(const juce::File& file);
    /// Slot 0 (A) or 1 (B). True when the slot took the file; a missing file does nothing, a
    /// refused one leaves the slot as it was and shows the reason in the alignment label.
    bool openCabinetIrFile(int slot, const juce::File& file);
    /// "Auto Align B": true when the alignment ran. False shows "Align: Load IR A and B" when a
    /// slot has no file, otherwise "Align failed: " and the processor's reason.
    bool autoAlignB();

private:
    void styleKnob(juce::Slider& slider, juce::Label& label);
    void bindSlider(juce::Slider& slider, const char* id,
                    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment);
    void bindButton(juce::Button& button, const char* id,
                    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment);
    void bindBox(juce::ComboBox& box, const char* id,
                 std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment);
    void makeAttachments();
    void addComboItems();
    void styleControls();
    void attachActions();

    // Layout helpers of resized: each places its controls in rows it takes from the top of the
    // content rectangle `r`, so the next helper continues below them.
    using KnobItem = std::pair<juce::Slider*, juce::Label*>;
    juce::Rectangle<int> addCard(const juce::String& title, int column, int y, int height, int span);
    void layoutKnobGrid(juce::Rectangle<int>& r, std::initializer_list<KnobItem> items, int columns);
    void layoutSliderRow(juce::Rectangle<int>& r, juce::Slider& slider, juce::Label& label);
    void layoutLabelledControl(juce::Rectangle<int>& r, juce::Label& label, juce::Component& control);
    void layoutButtonRow(juce::Rectangle<int>& r, std::initializer_list<juce::Component*> items);

    void paintModuleCards(juce::Graphics& g);
    void chooseCabinetIr(int slot);
    void clearCabinetIr(int slot);
    void chooseBackgroundImage();
    void chooseNamModel();
    void savePresetToFile(const juce::FileChooser& chooser);
    void loadPresetFromFile(const juce::FileChooser& chooser);
    void showPresetProblem(const juce::String& title, const juce::String& message);
    void refreshCabSection();
    void refreshTuner();
    void refreshStatus();
    void selectSize();
    void showAudioSettings();
    void jumpToModule();
    void armMidiLearn();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Declaration order is construction order; destruction runs in reverse, so each block's
    // attachments go before the controls they are bound to.
    juce::ComboBox jumpBox;
    ModuleSurface moduleSurface;
    juce::Viewport viewport;
    std::vector<Card> cards;
    TarnAudioProcessor& processor;

    juce::TextButton ampPageButton{"Amp"}, fxPageButton{"FX"}, toolsPageButton{"Tools"};
    juce::Label sizeLabel{{}, "Size"};
    juce::ComboBox sizeBox;

    juce::TextButton audioSettingsButton{"Audio Settings"}, loadIrButton{"Load IR"}, clearIrButton{"Clear IR"},
        loadAButton{"Load A"}, clearAButton{"Clear A"}, loadBButton{"Load B"}, clearBButton{"Clear B"},
        autoAlignButton{"Auto Align B"}, savePresetButton{"Save Preset"}, loadPresetButton{"Load Preset"},
        captureAButton{"Capture A"}, captureBButton{"Capture B"}, loadBackgroundButton{"Load Background"},
        clearBackgroundButton{"Clear Background"}, loadNamButton{"Load NAM"}, clearNamButton{"Clear NAM"};

    juce::ToggleButton globalBypassToggle{"Global Bypass"}, namBypassToggle{"NAM Bypass"},
        namAutoMatchToggle{"NAM Auto Match"}, namFullRigToggle{"NAM Full Rig"}, widenerToggle{"Widener"},
        compareBToggle{"Compare B"}, showTunerToggle{"Show Tuner"}, irPhaseToggle{"IR Phase"},
        delaySyncToggle{"Delay Sync"}, flipAToggle{"Flip A"}, flipBToggle{"Flip B"}, metalModeToggle{"Metal Mode"},
        wahToggle{"Wah"}, autoWahToggle{"Auto Wah"}, killSwitchToggle{"Kill Switch"};

    juce::TextButton undoButton{"Undo"}, redoButton{"Redo"};

    juce::ComboBox ampTypeBox;
    juce::Label ampTypeLabel{{}, "Amp Type"};
    juce::ComboBox oversamplingBox;
    juce::Label oversamplingLabel{{}, "Oversampling"};
    juce::ComboBox delayDivisionBox;
    juce::Label delayDivisionLabel{{}, "Division"};
    juce::ComboBox killRateBox;
    juce::Label killRateLabel{{}, "Kill Rate"};

    juce::ComboBox midiLearnTargetBox;
    juce::TextButton midiLearnButton{"MIDI Learn"};

    juce::Label cabHeaderLabel, slotALabel, slotBLabel, alignLabel, tunerNoteLabel, tunerDetailLabel, midiStatusLabel,
        backgroundLabel, namStatusLabel, namMatchLabel;
    juce::Label namBlendLabel{{}, "NAM Blend"}, widenerWidthLabel{{}, "Width"};

    juce::Rectangle<int> inputMeterArea, outputMeterArea;

    // "Drive" .. "Kill Depth": see the caption and id table in the .cpp.
    static constexpr int numMainSliders = 27;
    std::array<juce::Slider, numMainSliders> mainSliders;
    std::array<juce::Label, numMainSliders> mainSliderLabels;

    std::unique_ptr<juce::FileChooser> irChooser, presetChooser, backgroundChooser, namChooser;
    juce::MemoryBlock snapshotA, snapshotB;
    juce::Image backgroundImage;
    juce::String lastBackgroundPath;
    // The background being drawn: the player's choice, or the processor's path seen by the timer.
    // A choice that does not load leaves the picture as it was, and the processor's path (whose
    // drawing it may have superseded) is drawn again.
    struct BackgroundJob
    {
        int id = 0;
        bool chosen = false, supersededPath = false;
        juce::String path;
    };
    BackgroundJob backgroundJob;
    BackgroundLoader backgroundLoader{
        backgroundView(), [](const juce::File& file, const SvgBackgroundReader::View& view, const StopSignal& stop)
        { return loadBackgroundImage(file, view, &stop); }};
    void drawBackgroundPath(const juce::String& path);
    void backgroundFinished(int job, const juce::Image& picture);
    CabinetSectionWatch cabinetSection;
    ModernKnobLookAndFeel lookAndFeel;
    int pageIndex = 0;

    std::array<juce::Slider, 4> reverbSliders; // room size, damping, width, pre-delay
    juce::Label reverbRoomLabel{{}, "Room"}, reverbDampingLabel{{}, "Damping"}, reverbWidthLabel{{}, "Width"},
        reverbPreDelayLabel{{}, "Pre-Delay"};

    juce::Slider inputTrimSlider, limiterThreshSlider;
    juce::ToggleButton limiterToggle{"Limiter"};
    juce::Label inputTrimLabel{{}, "Input Trim"}, limiterThreshLabel{{}, "Lim Thresh"}, clipLabel;

    juce::Slider delayFeedbackSlider, delayModRateSlider, delayModDepthSlider, namBlendSlider, widenerWidthSlider;
    juce::Label delayFeedbackLabel{{}, "Feedback"}, delayModRateLabel{{}, "Mod Rate"},
        delayModDepthLabel{{}, "Mod Depth"};

    juce::ListBox presetList;
    juce::TextButton factoryLoadButton{"Load Preset"};
    juce::Label factoryPresetsLabel{{}, "Factory Presets"};
    PresetListModel presetListModel;

    std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer;

    // The 56 attachments of the controls above (38 slider, 14 button, 4 combo box).
    std::array<std::unique_ptr<SliderAttachment>, 38> sliderAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, 14> buttonAttachments;
    std::array<std::unique_ptr<ComboBoxAttachment>, 4> boxAttachments;

    juce::ToggleButton distToggle{"Dist"};
    juce::ComboBox distModeBox;
    std::array<juce::Slider, 9> distSliders;
    juce::Label distModeLabel{{}, "Mode"};
    std::array<juce::Label, 9> distLabels;
    std::unique_ptr<ButtonAttachment> distEnableAttachment;
    std::unique_ptr<ComboBoxAttachment> distModeAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 9> distAttachments;

    juce::ToggleButton compToggle{"Comp"};
    std::array<juce::Slider, 6> compSliders;
    std::array<juce::Label, 6> compLabels;
    std::unique_ptr<ButtonAttachment> compEnableAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 6> compAttachments;

    juce::ToggleButton chorusToggle{"Chorus"};
    std::array<juce::Slider, 3> chorusSliders;
    std::array<juce::Label, 3> chorusLabels;
    std::unique_ptr<ButtonAttachment> chorusEnableAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 3> chorusAttachments;

    juce::ToggleButton phaserToggle{"Phaser"};
    std::array<juce::Slider, 4> phaserSliders;
    std::array<juce::Label, 4> phaserLabels;
    std::unique_ptr<ButtonAttachment> phaserEnableAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 4> phaserAttachments;

    juce::ToggleButton flangerToggle{"Flanger"};
    std::array<juce::Slider, 4> flangerSliders;
    std::array<juce::Label, 4> flangerLabels;
    std::unique_ptr<ButtonAttachment> flangerEnableAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 4> flangerAttachments;

    juce::ToggleButton tremoloToggle{"Tremolo"}, tremoloSyncToggle{"Sync"};
    std::array<juce::Slider, 2> tremoloSliders;
    juce::ComboBox tremoloShapeBox, tremoloDivisionBox;
    juce::Label tremoloRateLabel{{}, "Rate"}, tremoloDepthLabel{{}, "Depth"}, tremoloShapeLabel{{}, "Shape"},
        tremoloDivisionLabel{{}, "Div"};
    std::unique_ptr<ButtonAttachment> tremoloEnableAttachment, tremoloSyncAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 2> tremoloAttachments;
    std::unique_ptr<ComboBoxAttachment> tremoloShapeAttachment, tremoloDivisionAttachment;

    juce::ToggleButton peqToggle{"PEQ"};
    std::array<juce::Slider, 9> peqSliders;
    std::array<juce::Label, 9> peqLabels;
    std::unique_ptr<ButtonAttachment> peqEnableAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 9> peqAttachments;

    juce::ToggleButton metroToggle{"Metro"}, metroSyncToggle{"Host Sync"};
    juce::TextButton tapTempoButton{"Tap Tempo"};
    std::array<juce::Slider, 2> metroSliders;
    juce::ComboBox timeSigBox;
    juce::Label metroBpmLabel{{}, "BPM"}, metroLevelLabel{{}, "Level"}, timeSigLabel{{}, "Time Sig"};
    std::unique_ptr<ButtonAttachment> metroEnableAttachment, metroSyncAttachment;
    std::array<std::unique_ptr<SliderAttachment>, 2> metroAttachments;
    std::unique_ptr<ComboBoxAttachment> timeSigAttachment;

    juce::TextButton looperRecButton{"Rec"}, looperPlayButton{"Play"}, looperStopButton{"Stop"},
        looperClearButton{"Clear"};
    juce::Slider looperLevelSlider;
    juce::Label looperLevelLabel{{}, "Loop Vol"}, looperStateLabel{{}, "Stopped"};
    std::unique_ptr<SliderAttachment> looperLevelAttachment;

    TapTempo tapTempoCounter;
    // The learn prompt and a tapped tempo stay readable over the timer's rewrites of the label.
    StatusPrompt midiStatusPrompt;
    void showMidiStatusPrompt(const juce::String& text);
    juce::String presetMessage;

    std::vector<Binding> bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnAudioProcessorEditor)
};
