#pragma once

#include "editor/CabinetSectionWatch.h"
#include "editor/ModernKnobLookAndFeel.h"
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
    /// The page shown: 0 "Amp", 1 "FX", 2 "Tools".
    void showPage(int page);
    /// Window sizes: 0 Small, 1 Medium (960 x 660, also any unknown index), 2 Large, 3 XLarge.
    void applySizePreset(int index);
    void updatePageVisibility();

    /// The built-in background picture (2816 x 1536, from the embedded PNG).
    static juce::Image getBuiltInBackgroundImage();
    /// Reads an image file; a null image when it does not decode.
    static juce::Image loadBackgroundImage(const juce::File& file);
    /// Shows the picture of a file and stores its path in the processor; false (nothing changed)
    /// when the file does not load.
    bool setBackgroundImageFile(const juce::File& file);
    void clearBackgroundImage();

    /// Gives the first enclosing juce::DocumentWindow the title "Orvel".
    void renameStandaloneWindow();

    // Read-outs and file actions. Each file action is a handler taking the chosen file; the
    // dialogs only call it, so everything but the dialog runs without one.
    enum class ReadOut
    {
        midiStatus, background, namStatus, namMatch, cabHeader, slotA, slotB, alignment,
        tunerNote, tunerDetail, clip, looperState
    };
    const juce::Label& getReadOut(ReadOut which) const noexcept;
    /// Queues the model of an existing file and shows the slot's status at once; anything else
    /// (missing file, folder) does nothing. The load's outcome reaches the status at a later tick.
    void openNamModelFile(const juce::File& file);
    /// Slot 0 (A) or 1 (B). True when the slot took the file; a missing file does nothing, a
    /// refused one leaves the slot as it was and shows the reason in the alignment label.
    bool openCabinetIrFile(int slot, const juce::File& file);
    /// "Auto Align B": true when the alignment ran; false shows "Align: Load IR A and B".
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

    /// What one card of a page holds: knobs (slider and caption pairs) in a grid, then the other
    /// controls in rows of up to three.
    struct CardContent
    {
        juce::String title;
        int span = 1;
        std::vector<std::pair<juce::Slider*, juce::Label*>> knobs;
        std::vector<std::pair<juce::Slider*, juce::Label*>> sliderRows;
        std::vector<juce::Component*> others;
    };
    std::vector<CardContent> describePage(int page);
    /// Every page control with the page it belongs to (-1: never shown; the tuner labels are
    /// also hidden while "Show Tuner" is off).
    std::vector<std::pair<juce::Component*, int>> pageMembership();

    void paintModuleCards(juce::Graphics& g);
    void chooseCabinetIr(int slot);
    void clearCabinetIr(int slot);
    void chooseBackgroundImage();
    void chooseNamModel();
    void savePresetFile();
    void loadPresetFile();
    void refreshCabSection();
    void refreshTuner();
    void refreshStatus();
    void selectSize();
    void showAudioSettings();
    void jumpToModule();
    void armMidiLearn();
    void loadFactoryPreset();
    void tapTempo();
    void captureSnapshot(bool intoB);
    void compareSnapshots();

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

    double lastTapMs = 0.0;
    double tapIntervals[4] = {0.0, 0.0, 0.0, 0.0};
    int tapCount = 0;

    std::vector<Binding> bindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnAudioProcessorEditor)
};
