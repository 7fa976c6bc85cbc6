/*
 * Runs every stage of the chain on the buffer it is given, in a fixed order, with setup kept apart
 * from the real-time calls. prepare readies each stage for the spec and zeroes
 * lastCoefficientSampleRate, so the next updateCoefficients treats the rate as changed and
 * recomputes every filter group. process then runs stages 3 to 24, skipping the tone stack and
 * cabinet when the context's full-rig flag or the skip switch is set. processOutput reads what
 * process and the driver's bypass crossfade leave in the buffer.
 */
#include "processor/chain/EffectChain.h"

EffectChain::EffectChain(NamRuntimeHandOff& modelHandOff, std::atomic<float>& matchGainDb)
    : amplifier(modelHandOff, matchGainDb)
{
}

void EffectChain::prepare(const juce::dsp::ProcessSpec& spec, const ParameterSnapshot& params)
{
    using namespace ParameterIds;

    // Every filter passes through and the rate key is 0, so the first sub-block recomputes them all.
    toneStack.prepare(spec);
    preAmpFilters.prepare(spec);
    wah.prepare(spec);
    cabinet.prepare(spec);
    equaliser.prepare(spec);
    lastCoefficientSampleRate = 0.0;

    tuner.prepare(spec);
    levelMeters.prepare(spec);
    analysisFeed.prepare(spec);
    delay.prepare(spec);
    amplifier.prepare(spec);
    reverb.prepare(spec, params);
    inputTrim.prepare(spec, params.value(inputTrimDb));
    volume.prepare(spec, params.value(outputVolume));
    pitchShifter.prepare(spec);
    distortionPedal.prepare(spec);
    limiter.prepare(spec);
    noiseGate.prepare(spec);
    killSwitch.prepare(spec);
    compressor.prepare(spec);
    chorus.prepare(spec);
    flanger.prepare(spec);
    phaser.prepare(spec);
    tremolo.prepare(spec);
    metronome.prepare(spec);
    looper.prepare(spec);
    // Commands queued before this prepare are dropped, so none of them reaches the freshly
    // prepared looper.
    looperCommands.discardAll();
    widener.prepare(spec);
}

void EffectChain::release()
{
    noiseGate.reset();
    killSwitch.restartPhase();
    wah.reset();
    amplifier.release();
    levelMeters.reset();
}

void EffectChain::processLooperCommands() noexcept
{
    // Each waiting command goes to the looper in the order it was pushed.
    looperCommands.drain([this](int command) { looper.applyCommand(command); });
}

void EffectChain::processInput(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    tuner.process(buffer, context);
    levelMeters.measureInput(buffer, context);
    inputTrim.process(buffer, context);
}

void EffectChain::checkModelSlot(ChainContext& context) noexcept
{
    amplifier.checkModelSlot(context);
}

void EffectChain::restartTransportPhases() noexcept
{
    delay.restartModulation();
    killSwitch.restartPhase();
    tremolo.restartPhase();
    metronome.restart();
}

void EffectChain::silenceMetronomeClick() noexcept
{
    metronome.silenceClick();
}

void EffectChain::updateCoefficients(const ChainContext& context) noexcept
{
    // Right after prepare the key is 0, so any real rate counts as changed: 48000 against 0 gives
    // true.
    const bool rateChanged = (double) context.sampleRate != lastCoefficientSampleRate;

    toneStack.updateCoefficients(context, rateChanged);
    preAmpFilters.updateCoefficients(context, rateChanged);
    // The wah takes no rateChanged flag, unlike the other groups here.
    wah.updateCoefficients(context);
    cabinet.updateCutFilters(context, rateChanged);
    equaliser.updateCoefficients(context, rateChanged);

    // Stored only after every group has been given the same rateChanged, so all groups see the
    // change in the same sub-block.
    lastCoefficientSampleRate = context.sampleRate;
}

void EffectChain::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    // Each stage checks its own switch; the chain decides only what the context decides.
    compressor.process(buffer, context);
    noiseGate.process(buffer, context);
    preAmpFilters.process(buffer, context);
    wah.process(buffer, context);
    distortionPedal.process(buffer, context);
    // Relaxed order is enough because the flag guards no other data; a change made on another
    // thread shows up in a later block.
    amplifier.skipModelSound(modelSoundSkipped.load(std::memory_order_relaxed));
    amplifier.process(buffer, context);
    volume.process(buffer, context);
    // Read once, so the tone stack and the cabinet are skipped or run together within a sub-block
    // even if the atomic changes between them.
    const bool skipVoicing = context.fullRigSkip || toneStackAndCabinetSkipped.load(std::memory_order_relaxed);
    if (!skipVoicing)
        toneStack.process(buffer, context);
    pitchShifter.process(buffer, context);
    killSwitch.process(buffer, context);
    wah.advanceLfo(context);

    // Stage 12, channel fan-out (a no-op for the layouts the processor accepts).
    for (int ch = context.numInputs; ch < context.numOutputs; ++ch)
        buffer.copyFrom(ch, 0, buffer, ch % context.numInputs, 0, context.numSamples);

    // By here the fan-out has filled the outputs beyond numInputs: with 1 input and 2 outputs,
    // channel 1 is a copy of channel 0 (1 % 1 = 0).
    if (!skipVoicing)
        cabinet.process(buffer, context);
    equaliser.process(buffer, context);
    widener.process(buffer, context);
    chorus.process(buffer, context);
    phaser.process(buffer, context);
    flanger.process(buffer, context);
    tremolo.process(buffer, context);
    delay.process(buffer, context);
    reverb.process(buffer, context);
    looper.process(buffer, context);
    metronome.process(buffer, context);
    limiter.process(buffer, context);
}

void EffectChain::processOutput(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    levelMeters.measureOutput(buffer, context);
    looper.publishSnapshots();
    analysisFeed.process(buffer, context);
}
