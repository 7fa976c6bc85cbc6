/*
 * Maps MIDI control-change numbers onto a fixed list of plug-in parameters, one row per list
 * entry. The constructor resolves each row's parameter object once. handleMidiControllers then
 * reads each control change and either completes a pending learn request set by beginMidiLearn or
 * pushes the value to every row assigned that controller. Row assignments and the learn request
 * are read and written only through atomic load, store and exchange calls.
 */
#include "processor/midi/MidiControllerMap.h"

const std::vector<MidiMappableParameter>& MidiControllerMap::getMidiMappableParameters()
{
    // Rows are addressed by their position: the row index selects rowParameters, midiCcAssignments
    // and the summary's label, so inserting or reordering entries changes which parameter a row
    // number names. The table is built once, on the first call.
    static const std::vector<MidiMappableParameter> table{
        {"Drive", "drive", "cc_drive"},
        {"Output", "outputVolume", "cc_output"},
        {"Gate", "gateThreshold", "cc_gate"},
        {"Boost", "boostDb", "cc_boost"},
        {"Delay Mix", "delayMix", "cc_delayMix"},
        {"Reverb Mix", "reverbMix", "cc_reverbMix"},
        {"Cab Blend", "cabBlend", "cc_cabBlend"},
        {"Cab Pan", "cabPan", "cc_cabPan"},
        {"Cab A Level", "cabLevelA", "cc_cabLevelA"},
        {"Cab B Level", "cabLevelB", "cc_cabLevelB"},
        {"Delay Feedback", "delayFeedback", "cc_delayFeedback"},
        {"Delay Time", "delayTimeMs", "cc_delayTimeMs"},
        {"Reverb Room", "reverbRoomSize", "cc_reverbRoomSize"},
        {"Reverb Damping", "reverbDamping", "cc_reverbDamping"},
        {"Bass", "ampBassDb", "cc_bass"},
        {"Mid", "ampMidDb", "cc_mid"},
        {"Treble", "ampTrebleDb", "cc_treble"},
        {"Presence", "ampPresenceDb", "cc_presence"},
        {"Pitch", "pitchShiftSemi", "cc_pitch"},
        {"Tight Cut", "tightLowCutHz", "cc_tight"},
        {"Wah Freq", "wahCenterHz", "cc_wahFreq"},
        {"Wah Depth", "wahDepth", "cc_wahDepth"},
        {"Kill Depth", "killDepth", "cc_killDepth"},
        {"NAM Blend", "namBlend", "cc_namBlend"},
        {"NAM Full Rig", "namFullRig", "cc_namFullRig"},
        {"Input Trim", "inputTrimDb", "cc_inputTrim"},
        {"Dist On", "distEnable", "cc_distEnable"},
        {"Dist Gain", "distGainDb", "cc_distGain"},
        {"Dist Drive", "distDrive", "cc_distDrive"},
        {"Dist Tone", "distTone", "cc_distTone"},
        {"Dist Mix", "distMix", "cc_distMix"},
        {"Dist Out", "distOutputDb", "cc_distOut"},
        {"Dist Mode", "distMode", "cc_distMode"},
        {"Dist LowCut", "distTightHz", "cc_distTight"},
        {"Dist HiCut", "distHiCutHz", "cc_distHiCut"},
        {"Dist Presence", "distPresenceDb", "cc_distPresence"},
        {"Dist Gate", "distGateDb", "cc_distGate"},
        {"Comp On", "compEnable", "cc_compEnable"},
        {"Comp Thresh", "compThreshDb", "cc_compThresh"},
        {"Comp Ratio", "compRatio", "cc_compRatio"},
        {"Comp Mix", "compMix", "cc_compMix"},
        {"Chorus On", "chorusEnable", "cc_chorusEnable"},
        {"Chorus Rate", "chorusRate", "cc_chorusRate"},
        {"Chorus Depth", "chorusDepth", "cc_chorusDepth"},
        {"Chorus Mix", "chorusMix", "cc_chorusMix"},
        {"Phaser On", "phaserEnable", "cc_phaserEnable"},
        {"Phaser Rate", "phaserRate", "cc_phaserRate"},
        {"Phaser Depth", "phaserDepth", "cc_phaserDepth"},
        {"Phaser Mix", "phaserMix", "cc_phaserMix"},
        {"Flanger On", "flangerEnable", "cc_flangerEnable"},
        {"Flanger Rate", "flangerRate", "cc_flangerRate"},
        {"Flanger Depth", "flangerDepth", "cc_flangerDepth"},
        {"Flanger Mix", "flangerMix", "cc_flangerMix"},
        {"Tremolo On", "tremoloEnable", "cc_tremoloEnable"},
        {"Tremolo Rate", "tremoloRate", "cc_tremoloRate"},
        {"Tremolo Depth", "tremoloDepth", "cc_tremoloDepth"},
        {"PEQ On", "peqEnable", "cc_peqEnable"},
        {"PEQ Low Gain", "peqBand1GainDb", "cc_peqGain1"},
        {"PEQ Mid Gain", "peqBand2GainDb", "cc_peqGain2"},
        {"PEQ High Gain", "peqBand3GainDb", "cc_peqGain3"},
        {"Metro On", "metroEnable", "cc_metroEnable"},
        {"Metro BPM", "metroBpm", "cc_metroBpm"},
        {"Metro Level", "metroLevel", "cc_metroLevel"},
        {"Looper Level", "looperLevel", "cc_looperLevel"},
    };
    return table;
}

MidiControllerMap::MidiControllerMap(juce::AudioProcessorValueTreeState& parameters)
{
    // Looked up here rather than per message: the tree's lookup by id is not something to run
    // on the audio thread for every controller event.
    const auto& table = getMidiMappableParameters();
    // A parameter id the tree does not know leaves a null entry, which the handler skips.
    for (size_t row = 0; row < rowParameters.size(); ++row)
        rowParameters[row] = parameters.getParameter(table[row].parameterId);

    // Every row starts unassigned, at -1.
    clearAssignments();
}

void MidiControllerMap::handleMidiControllers(const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        // Only a complete control change is read: a shorter event (or a longer one, such as a
        // SysEx that happens to start with 0xBn) would otherwise be read past its own bytes.
        if (event.numBytes != 3 || (event.data[0] & 0xF0) != 0xB0)
            continue;

        // Both data bytes are masked to seven bits, so controller and value stay within 0 to 127.
        const auto controller = event.data[1] & 0x7F;
        const auto value = event.data[2] & 0x7F;

        // exchange takes the learn request and clears it in one step. Only the first control
        // change after beginMidiLearn is learned, and that event moves no parameter.
        if (const auto learning = midiLearnIndex.exchange(-1); learning >= 0)
        {
            midiCcAssignments[(size_t) learning].store(controller);
            continue;
        }

        // A value of 127 gives 1.0, 0 gives 0.0, and 64 gives about 0.504.
        const auto normalised = (float) value / 127.0f;
        // Several rows may share one controller, and each of them is set.
        for (size_t row = 0; row < rowParameters.size(); ++row)
            if (midiCcAssignments[row].load() == controller && rowParameters[row] != nullptr)
                rowParameters[row]->setValueNotifyingHost(normalised);
    }
}

void MidiControllerMap::beginMidiLearn(int rowIndex) noexcept
{
    // An out-of-range row is ignored. A second call before any control change arrives replaces the
    // first.
    if (rowIndex >= 0 && rowIndex < numRows)
        midiLearnIndex.store(rowIndex);
}

int MidiControllerMap::getMidiLearnIndex() const noexcept
{
    // This is -1 once the handler has taken a request.
    return midiLearnIndex.load();
}

juce::String MidiControllerMap::getMidiMappingSummary() const
{
    const auto& table = getMidiMappableParameters();
    juce::StringArray parts;
    for (int row = 0; row < numRows; ++row)
        if (const auto controller = getAssignment(row); controller >= 0)
            parts.add(table[(size_t) row].label + "=CC" + juce::String(controller));

    // With rows 0 and 2 on controllers 7 and 20, this gives "Drive=CC7 | Gate=CC20".
    return parts.isEmpty() ? juce::String("No MIDI mappings") : parts.joinIntoString(" | ");
}

int MidiControllerMap::getAssignment(int row) const noexcept
{
    // -1 means unassigned, and it is also the answer for an out-of-range row.
    return row >= 0 && row < numRows ? midiCcAssignments[(size_t) row].load() : -1;
}

void MidiControllerMap::setAssignment(int row, int controller) noexcept
{
    // The controller is clamped, so 200 stores 127, and -5 stores -1, which unassigns the row.
    if (row >= 0 && row < numRows)
        midiCcAssignments[(size_t) row].store(juce::jlimit(-1, 127, controller));
}

void MidiControllerMap::clearAssignments() noexcept
{
    for (auto& entry : midiCcAssignments)
        entry.store(-1);
}
