/*
 * Supplies the built-in presets and applies one to the processor as a single undo step. Each
 * preset is a name, a category and a list of parameter id and value pairs. Applying a preset first
 * resets every parameter to its default and empties the model slot and both cabinet slots. It then
 * sets only the listed parameters, so whatever a preset leaves out ends at its default rather than
 * keeping the previous setting. All of these changes are flushed into one named undo transaction.
 */
#include "processor/presets/FactoryPresets.h"

#include "processor/TarnAudioProcessor.h"

// Builds the whole list anew on every call, so each caller gets its own copy. Every value is the
// parameter's plain value except "drive": that one is given as 0..1 and is scaled when the preset
// is applied.
std::vector<FactoryPreset> FactoryPresets::getFactoryPresets()
{
    // Pairs whose id the parameter tree does not know are skipped when applied. A preset can
    // therefore list any subset of parameters, and the ones it omits are the ones that end at
    // their defaults.
    return {
        {"Blues Clean",
         "Clean",
         {{"drive", 0.22f},         {"outputVolume", -3.0f},  {"gateThreshold", -60.0f},  {"compEnable", 1.0f},
          {"compThreshDb", -22.0f}, {"compRatio", 3.0f},      {"compMix", 0.65f},         {"boostDb", 0.0f},
          {"ampBassDb", 3.0f},      {"ampMidDb", 1.5f},       {"ampTrebleDb", -1.0f},     {"ampPresenceDb", 2.0f},
          {"peqEnable", 1.0f},      {"peqBand1GainDb", 1.0f}, {"peqBand2GainDb", 0.8f},   {"peqBand3GainDb", -0.6f},
          {"delayMix", 0.12f},      {"delayTimeMs", 380.0f},  {"reverbMix", 0.18f},       {"reverbRoomSize", 0.4f},
          {"reverbDamping", 0.5f},  {"reverbWidth", 0.9f},    {"reverbPreDelayMs", 8.0f}, {"oversamplingMode", 1.0f},
          {"ampType", 0.0f},        {"limiterEnabled", 1.0f}, {"limiterThreshDb", -0.3f}}},
        {"British Crunch",
         "Crunch",
         {{"drive", 0.55f},        {"outputVolume", -4.5f},  {"gateThreshold", -52.0f},  {"boostDb", 3.0f},
          {"ampBassDb", 2.0f},     {"ampMidDb", 4.0f},       {"ampTrebleDb", 2.0f},      {"ampPresenceDb", 3.0f},
          {"compEnable", 1.0f},    {"compThreshDb", -18.0f}, {"compRatio", 2.2f},        {"compMix", 0.45f},
          {"delayMix", 0.08f},     {"delayTimeMs", 500.0f},  {"reverbMix", 0.1f},        {"reverbRoomSize", 0.35f},
          {"reverbDamping", 0.4f}, {"reverbWidth", 0.8f},    {"reverbPreDelayMs", 5.0f}, {"oversamplingMode", 1.0f},
          {"ampType", 1.0f},       {"limiterEnabled", 1.0f}, {"limiterThreshDb", -0.3f}}},
        {"Modern Metal Lead",
         "Lead",
         {{"drive", 0.85f},           {"outputVolume", -6.0f},    {"gateThreshold", -42.0f}, {"gateAttackMs", 2.0f},
          {"gateReleaseMs", 80.0f},   {"gateHysteresisDb", 6.0f}, {"gateRangeDb", -70.0f},   {"boostDb", 6.0f},
          {"ampBassDb", 5.0f},        {"ampMidDb", -2.0f},        {"ampTrebleDb", 4.0f},     {"ampPresenceDb", 5.0f},
          {"peqEnable", 1.0f},        {"peqBand1Freq", 110.0f},   {"peqBand1GainDb", 1.5f},  {"peqBand2Freq", 950.0f},
          {"peqBand2GainDb", -2.0f},  {"peqBand3Freq", 5600.0f},  {"peqBand3GainDb", 2.2f},  {"delayMix", 0.0f},
          {"reverbMix", 0.05f},       {"reverbRoomSize", 0.3f},   {"reverbDamping", 0.6f},   {"reverbWidth", 1.0f},
          {"reverbPreDelayMs", 0.0f}, {"oversamplingMode", 2.0f}, {"ampType", 2.0f},         {"limiterEnabled", 1.0f},
          {"limiterThreshDb", -0.5f}}},
        {"Ambient Pad",
         "Clean",
         {{"drive", 0.15f},
          {"outputVolume", -5.0f},
          {"gateThreshold", -65.0f},
          {"boostDb", 0.0f},
          {"ampBassDb", 1.0f},
          {"ampMidDb", -1.0f},
          {"ampTrebleDb", 0.0f},
          {"ampPresenceDb", 1.0f},
          {"chorusEnable", 1.0f},
          {"chorusRate", 0.42f},
          {"chorusDepth", 0.72f},
          {"chorusMix", 0.52f},
          {"peqEnable", 1.0f},
          {"peqBand1GainDb", -0.8f},
          {"peqBand2GainDb", 1.5f},
          {"peqBand3GainDb", 2.5f},
          {"delayMix", 0.35f},
          {"delayTimeMs", 600.0f},
          {"delaySync", 1.0f},
          {"delayDivision", 1.0f},
          {"reverbMix", 0.55f},
          {"reverbRoomSize", 0.9f},
          {"reverbDamping", 0.2f},
          {"reverbWidth", 1.0f},
          {"reverbPreDelayMs", 25.0f},
          {"oversamplingMode", 0.0f},
          {"ampType", 0.0f},
          {"limiterEnabled", 1.0f},
          {"limiterThreshDb", -0.3f}}},
        {"High Gain Riff",
         "Lead",
         {{"drive", 0.78f},          {"outputVolume", -5.5f},    {"gateThreshold", -46.0f},  {"gateAttackMs", 1.5f},
          {"gateReleaseMs", 100.0f}, {"gateHysteresisDb", 8.0f}, {"gateRangeDb", -80.0f},    {"boostDb", 4.5f},
          {"ampBassDb", 6.0f},       {"ampMidDb", -4.0f},        {"ampTrebleDb", 5.0f},      {"ampPresenceDb", 4.0f},
          {"compEnable", 1.0f},      {"compThreshDb", -16.0f},   {"compRatio", 2.5f},        {"compMix", 0.25f},
          {"peqEnable", 1.0f},       {"peqBand1GainDb", 1.4f},   {"peqBand2GainDb", -3.0f},  {"peqBand3GainDb", 1.6f},
          {"delayMix", 0.0f},        {"reverbMix", 0.0f},        {"oversamplingMode", 2.0f}, {"ampType", 2.0f},
          {"limiterEnabled", 1.0f},  {"limiterThreshDb", -0.3f}}},
        {"Vintage Jazz",
         "Clean",
         {{"drive", 0.18f},         {"outputVolume", -2.0f},     {"gateThreshold", -58.0f},  {"compEnable", 1.0f},
          {"compThreshDb", -24.0f}, {"compRatio", 2.0f},         {"compMix", 0.55f},         {"boostDb", 0.0f},
          {"ampBassDb", 4.0f},      {"ampMidDb", 3.0f},          {"ampTrebleDb", -3.0f},     {"ampPresenceDb", -1.0f},
          {"peqEnable", 1.0f},      {"peqBand1GainDb", 1.0f},    {"peqBand2GainDb", 1.2f},   {"peqBand3GainDb", -1.5f},
          {"delayMix", 0.0f},       {"reverbMix", 0.22f},        {"reverbRoomSize", 0.5f},   {"reverbDamping", 0.6f},
          {"reverbWidth", 0.7f},    {"reverbPreDelayMs", 12.0f}, {"oversamplingMode", 0.0f}, {"ampType", 0.0f},
          {"limiterEnabled", 1.0f}, {"limiterThreshDb", -0.3f}}},
        {"Country Slap",
         "Crunch",
         {{"drive", 0.42f},        {"outputVolume", -3.5f},  {"gateThreshold", -55.0f},  {"boostDb", 2.0f},
          {"ampBassDb", 1.0f},     {"ampMidDb", 2.0f},       {"ampTrebleDb", 3.0f},      {"ampPresenceDb", 4.0f},
          {"compEnable", 1.0f},    {"compThreshDb", -20.0f}, {"compRatio", 3.5f},        {"compMix", 0.72f},
          {"delayMix", 0.18f},     {"delayTimeMs", 250.0f},  {"reverbMix", 0.12f},       {"reverbRoomSize", 0.35f},
          {"reverbDamping", 0.5f}, {"reverbWidth", 0.85f},   {"reverbPreDelayMs", 0.0f}, {"oversamplingMode", 1.0f},
          {"ampType", 1.0f},       {"limiterEnabled", 1.0f}, {"limiterThreshDb", -0.3f}}},
        {"Liquid Chorus Lead",
         "Lead",
         {{"drive", 0.64f},       {"outputVolume", -4.0f}, {"gateThreshold", -50.0f}, {"boostDb", 3.0f},
          {"ampBassDb", 2.5f},    {"ampMidDb", 3.8f},      {"ampTrebleDb", 2.4f},     {"ampPresenceDb", 3.2f},
          {"chorusEnable", 1.0f}, {"chorusRate", 0.75f},   {"chorusDepth", 0.58f},    {"chorusMix", 0.44f},
          {"delaySync", 1.0f},    {"delayDivision", 1.0f}, {"delayMix", 0.2f},        {"delayFeedback", 0.34f},
          {"reverbMix", 0.18f},   {"ampType", 1.0f},       {"limiterEnabled", 1.0f},  {"limiterThreshDb", -0.3f}}},
        {"Phase Pulse Clean",
         "Clean",
         {{"drive", 0.2f},
          {"outputVolume", -3.0f},
          {"gateThreshold", -62.0f},
          {"ampBassDb", 1.5f},
          {"ampMidDb", 0.5f},
          {"ampTrebleDb", 1.5f},
          {"ampPresenceDb", 1.0f},
          {"phaserEnable", 1.0f},
          {"phaserRate", 0.32f},
          {"phaserDepth", 0.82f},
          {"phaserMix", 0.48f},
          {"tremoloEnable", 1.0f},
          {"tremoloSync", 1.0f},
          {"tremoloDivision", 4.0f},
          {"tremoloDepth", 0.42f},
          {"reverbMix", 0.22f},
          {"ampType", 0.0f},
          {"limiterEnabled", 1.0f},
          {"limiterThreshDb", -0.3f}}},
        {"Jet Sweep Rhythm",
         "Crunch",
         {{"drive", 0.58f},
          {"outputVolume", -4.4f},
          {"gateThreshold", -53.0f},
          {"boostDb", 2.0f},
          {"ampBassDb", 2.0f},
          {"ampMidDb", 1.0f},
          {"ampTrebleDb", 3.0f},
          {"ampPresenceDb", 2.0f},
          {"flangerEnable", 1.0f},
          {"flangerRate", 0.22f},
          {"flangerDepth", 0.78f},
          {"flangerFeedback", 0.52f},
          {"flangerMix", 0.4f},
          {"delayMix", 0.12f},
          {"reverbMix", 0.08f},
          {"ampType", 1.0f},
          {"limiterEnabled", 1.0f},
          {"limiterThreshDb", -0.3f}}},
        {"Studio Sustain",
         "Utility",
         {{"drive", 0.28f},         {"outputVolume", -2.5f},   {"gateThreshold", -65.0f}, {"compEnable", 1.0f},
          {"compThreshDb", -26.0f}, {"compRatio", 4.5f},       {"compAttackMs", 8.0f},    {"compReleaseMs", 140.0f},
          {"compMakeupDb", 3.5f},   {"compMix", 0.78f},        {"peqEnable", 1.0f},       {"peqBand1Freq", 140.0f},
          {"peqBand1GainDb", 1.8f}, {"peqBand2Freq", 1800.0f}, {"peqBand2GainDb", 1.0f},  {"peqBand3Freq", 6200.0f},
          {"peqBand3GainDb", 1.4f}, {"ampType", 0.0f},         {"limiterEnabled", 1.0f},  {"limiterThreshDb", -0.3f}}},
    };
}

void FactoryPresets::applyFactoryPreset(TarnAudioProcessor& processor, juce::UndoManager& undoManager, int index)
{
    // The preset list is rebuilt here; the index refers to its order, which getFactoryPresets
    // keeps the same on every call.
    const auto presets = getFactoryPresets();
    // An index outside the list returns before anything is flushed or a transaction is opened, so
    // the undo history and the parameters stay as they were.
    if (index < 0 || index >= (int) presets.size())
        return;

    const auto& preset = presets[(size_t) index];
    // The processor's parameter tree, used both for flushing into the undo manager and for looking
    // parameters up by id.
    auto& parameters = processor.parameters;

    // The tree records parameter changes for undo only when it is flushed (normally by its
    // timer): changes still pending are flushed into the step before, the preset's own are
    // flushed into its step before that step is closed, so it undoes as exactly one step.
    parameters.copyState();
    undoManager.beginNewTransaction(preset.name);

    // Every parameter goes back to its default through the host-notifying setter, so the host and
    // the undo manager see these changes as part of the preset's step. Without this reset,
    // parameters the preset does not name would keep their old values.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue());

    // The presets name no model or impulse-response files. The model slot and both cabinet slots,
    // 0 and 1, are emptied so the sound depends only on the parameter values.
    processor.unloadNamModel();
    processor.clearCabinetIr(0);
    processor.clearCabinetIr(1);

    for (const auto& [id, value] : preset.values)
    {
        // Ids missing from the tree come back as null and are skipped without any error.
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            continue;

        // The stored drive value in 0..1 maps linearly onto 1..10. For example, 0.22 becomes 0.22
        // × 9 + 1 = 2.98, 0.55 becomes 5.95, and 0.85 becomes 8.65. Every other value is used
        // unchanged as the plain value.
        const auto plain = id == "drive" ? value * 9.0f + 1.0f : value;
        const auto& range = parameter->getNormalisableRange();
        // The plain value is first brought inside the parameter's range, and onto its step where
        // the range has one. It is then normalised to 0..1, the form setValueNotifyingHost
        // expects. A listed value beyond the range therefore lands on the nearest end of the range
        // instead of being passed on out of range.
        parameter->setValueNotifyingHost(range.convertTo0to1(range.snapToLegalValue(plain)));
    }

    // This flushes the preset's own changes (the defaults, the cleared slots and the listed
    // values) into the transaction opened above, while it is still the current one.
    parameters.copyState();
    // Closing the step here makes the next edit start a transaction of its own. Without it, that
    // edit would join the preset's step and be undone together with it.
    undoManager.beginNewTransaction();
}
