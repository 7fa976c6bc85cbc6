/*
 * Runs the amplifier stage, which switches each block between a neural model runtime taken from
 * the hand-off and the built-in saturation, and sends both through one latency line so the stage's
 * delay stays the same on either path. checkModelSlot() must run before process(): it takes the
 * published runtime, starts a crossfade when that runtime differs from the running one, and sets
 * the context flags that process() reads to choose a path. During a crossfade, the outgoing
 * runtime (or the latency line, when there was none) processes a copy of the input, and the two
 * results are mixed sample by sample.
 */
#include "processor/stages/AmplifierStage.h"

#include "processor/stages/SaturationStage.h"
#include "runtime/NamRuntime.h"

AmplifierStage::AmplifierStage(NamRuntimeHandOff& handOff, std::atomic<float>& matchGainDb)
    : publishedNamRuntime(handOff), namMatchGainDb(matchGainDb)
{
}

AmplifierStage::~AmplifierStage() = default;

void AmplifierStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Stage count 1 gives 2x and 2 gives 4x. Each oversampler is allocated here for the largest
    // block, so processing never allocates.
    const auto makeOversampler = [&](size_t stages)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>>(
            (size_t) spec.numChannels, stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        oversampler->initProcessing((size_t) spec.maximumBlockSize);
        oversampler->reset();
        return oversampler;
    };
    oversampler2x = makeOversampler(1);
    oversampler4x = makeOversampler(2);

    // The stage drops both runtime references and any crossfade in progress, so the next
    // checkModelSlot() starts from no model.
    fadingNamRuntime = nullptr;
    activeNamRuntime = nullptr;
    publishedNamRuntime.resetAudioSide();
    namCrossfadeRemaining = 0;

    latencyDelayLine.prepare(spec);
    latencyDelayLine.reset();
    // The line starts at the full 128 samples, the delay that both the neural path and a fade to
    // no model rely on.
    latencyDelayLine.setDelay((float) latencySamples);
}

void AmplifierStage::release()
{
    oversampler2x.reset();
    oversampler4x.reset();
}

void AmplifierStage::checkModelSlot(ChainContext& context) noexcept
{
    auto* candidate = context.params.on(ParameterIds::namBypass) ? nullptr : publishedNamRuntime.acquirePublished();

    // A new candidate is taken only between crossfades. A change that arrives during a fade is
    // picked up on a later call, once the fade has ended, because the comparison repeats every
    // block. At 48000 Hz the fade lasts 960 samples, and it is never shorter than 1.
    if (candidate != activeNamRuntime && namCrossfadeRemaining == 0)
    {
        fadingNamRuntime = activeNamRuntime;
        activeNamRuntime = candidate;
        publishedNamRuntime.holdOnAudioThread(activeNamRuntime, fadingNamRuntime);
        namCrossfadeRemaining = juce::jmax(1, (int) (context.sampleRate * 0.02f));
    }

    // The model path stays active while either runtime exists, so a fade from a model to none
    // still goes through processNeural() until it is done.
    context.modelPathActive = activeNamRuntime != nullptr || fadingNamRuntime != nullptr;
    context.fullRigSkip = context.modelPathActive && context.params.on(ParameterIds::namFullRig);
}

void AmplifierStage::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (context.modelPathActive)
        processNeural(buffer, context);
    else
        processBuiltIn(buffer, context);

    // The neural path's empty side relies on the full 128-sample delay.
    latencyDelayLine.setDelay((float) latencySamples);
}

void AmplifierStage::processNeural(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    const auto nOut = context.numOutputs;
    const auto n = context.numSamples;

    // Keeps an untouched copy of the input for the fading side. This assumes at most 2 outputs and
    // at most maxSubBlock samples.
    for (int ch = 0; ch < nOut; ++ch)
        std::copy_n(buffer.getReadPointer(ch), n, namFadeBuffer[ch]);

    // With one output, both pointers name channel 0, but only nOut of them are used.
    float* main[2]{buffer.getWritePointer(0), buffer.getWritePointer(nOut == 2 ? 1 : 0)};
    float* fade[2]{namFadeBuffer[0], namFadeBuffer[1]};
    const auto blend = context.params.value(ParameterIds::namBlend);
    const auto autoMatch = context.params.on(ParameterIds::namAutoMatch);

    // The latency line must always hold the last 128 input samples: a fade from the model to no
    // model (bypass, unload) reads it from its first sample on, and stale audio from before the
    // model took over would come back.
    const bool lineInUse = activeNamRuntime == nullptr || (namCrossfadeRemaining > 0 && fadingNamRuntime == nullptr);
    if (!lineInUse)
        feedLatencyLine(namFadeBuffer, nOut, n);

    // Set on each runtime as it is processed: a runtime taken over later or fading out gets the
    // switch's current state, not the one of the block it was last processed in.
    if (activeNamRuntime != nullptr)
    {
        activeNamRuntime->skipModelSound(modelSoundSkipped);
        activeNamRuntime->process(main, nOut, n, blend, autoMatch);
    }
    else
        passThroughLatencyLine(main, nOut, n);

    if (namCrossfadeRemaining > 0)
    {
        if (fadingNamRuntime != nullptr)
        {
            fadingNamRuntime->skipModelSound(modelSoundSkipped);
            fadingNamRuntime->process(fade, nOut, n, blend, autoMatch);
        }
        else
            passThroughLatencyLine(fade, nOut, n);

        // The weight is taken before each decrement. At 48000 Hz, length is 960: the first sample,
        // with 960 remaining, gives w = 0 (all fade side), and the last, with 1 remaining, gives w
        // = 1 - 1/960. A fade that spans several sub-blocks continues from namCrossfadeRemaining.
        const auto length = juce::jmax(1.0f, context.sampleRate * 0.02f);

        for (int i = 0; i < n; ++i)
        {
            const auto w = juce::jlimit(0.0f, 1.0f, 1.0f - (float) namCrossfadeRemaining / length);

            for (int ch = 0; ch < nOut; ++ch)
                main[ch][i] = (1.0f - w) * fade[ch][i] + w * main[ch][i];

            namCrossfadeRemaining = juce::jmax(0, namCrossfadeRemaining - 1);
        }

        if (namCrossfadeRemaining == 0)
        {
            // Only the reference is dropped: the retire list owns the runtime.
            fadingNamRuntime = nullptr;
            // From here on, the hand-off is told of the active runtime alone.
            publishedNamRuntime.holdOnAudioThread(activeNamRuntime, nullptr);
        }
    }

    // Reports 0 dB when no runtime is active, even while one is fading out. A gain of 0 reports
    // the -100 dB floor.
    namMatchGainDb.store(
        activeNamRuntime != nullptr ? juce::Decibels::gainToDecibels(activeNamRuntime->getMatchGain(), -100.0f) : 0.0f);
}

void AmplifierStage::processBuiltIn(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    const auto& p = context.params;
    const auto n = context.numSamples;
    const auto nOut = context.numOutputs;
    // The saturation covers the input channels, while the latency loop below covers the output
    // channels.
    juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), (size_t) context.numInputs, (size_t) n);
    const auto saturate = SaturationStage::forAmp(p.value(drive), p.choice(ampType), p.on(metalMode));

    const auto mode = p.choice(oversamplingMode);
    // Any other mode index, or an oversampler destroyed by release(), leaves the signal without
    // oversampling.
    auto* oversampler = mode == 1 ? oversampler2x.get() : mode == 2 ? oversampler4x.get() : nullptr;
    float latency = 0.0f;

    if (oversampler != nullptr)
    {
        saturate(oversampler->processSamplesUp(block));
        oversampler->processSamplesDown(block);
        latency = oversampler->getLatencyInSamples();
    }
    else
    {
        saturate(block);
    }

    // The line makes up the rest of the 128 samples: an oversampler latency of 3 samples leaves
    // 125 for the line. jmax keeps the delay from going negative.
    latencyDelayLine.setDelay(juce::jmax(0.0f, (float) latencySamples - latency));

    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < nOut; ++ch)
        {
            auto* samples = buffer.getWritePointer(ch);
            latencyDelayLine.pushSample(ch, samples[i]);
            samples[i] = latencyDelayLine.popSample(ch);
        }
}

// Replaces each sample with the line's output at the current delay, so the signal comes out
// delayed just as the built-in path's does.
void AmplifierStage::passThroughLatencyLine(float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            latencyDelayLine.pushSample(ch, channels[ch][i]);
            channels[ch][i] = latencyDelayLine.popSample(ch);
        }
}

// The pop keeps the line's read position moving in step with its writes, so the delay stays as set
// while the output is discarded.
void AmplifierStage::feedLatencyLine(const float (*channels)[maxSubBlock], int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            latencyDelayLine.pushSample(ch, channels[ch][i]);
            latencyDelayLine.popSample(ch);
        }
}
