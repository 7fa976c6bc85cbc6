/*
 * Runs the two-slot cabinet. Each sub-block is copied into two scratch buffers, each buffer is
 * convolved with its slot's response, and the two are delayed against each other and mixed with
 * their level, polarity and blend gains. The mix then passes through the cut filters, level and
 * pan on channels 0 and 1. updateCutFilters() must run before process() to keep the filters
 * matched to the parameters and sample rate. prepare() sizes the scratch buffers, and process()
 * returns without touching the buffer when a sub-block is longer than they are.
 */
#include "processor/stages/CabinetStage.h"

#include <cmath>

void CabinetStage::prepare(const juce::dsp::ProcessSpec& spec)
{
    // prepare() first runs the commands still queued (a response handed over before), then
    // builds the engine for the process spec and takes it into use without a crossfade.
    for (auto* engine : {&cabinetConvolutionA, &cabinetConvolutionB})
    {
        engine->reset();
        engine->prepare(spec);
    }

    const auto channels = (int) spec.numChannels;
    const auto maxBlock = (int) spec.maximumBlockSize;
    // The scratch buffers bound the sub-block length that process() accepts.
    cabScratchA.setSize(channels, maxBlock, false, false, true);
    cabScratchB.setSize(channels, maxBlock, false, false, true);

    for (auto* line : {&cabAlignDelayLineA, &cabAlignDelayLineB})
    {
        line->prepare(spec);
        line->reset();
    }

    StageMath::makePassThrough(irLowCutFilters);
    StageMath::makePassThrough(irHighCutFilters);
    // The keys are reset along with the pass-through filters, so the next update compares against
    // -1 rather than against values from an earlier preparation.
    irFilterKeys = {-1.0f, -1.0f};
}

void CabinetStage::reset() noexcept
{
    // Clears only the filter states and the alignment lines. The convolutions and their responses
    // stay as they are.
    for (auto* filters : {&irLowCutFilters, &irHighCutFilters})
        for (auto& filter : *filters)
            filter.reset();
    cabAlignDelayLineA.reset();
    cabAlignDelayLineB.reset();
}

void CabinetStage::handOver(int slot, juce::AudioBuffer<float>&& response, double sampleRate, bool normalise) noexcept
{
    convolution(slot).loadImpulseResponse(
        std::move(response), sampleRate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::yes,
        normalise ? juce::dsp::Convolution::Normalise::yes : juce::dsp::Convolution::Normalise::no);
}

void CabinetStage::loadBeforePrepare(int slot, juce::AudioBuffer<float>&& response, double sampleRate, bool normalise)
{
    handOver(slot, std::move(response), sampleRate, normalise);
}

int CabinetStage::getCurrentIrSize(int slot) const
{
    // Any slot other than 1 reads A, just as convolution() maps it.
    return (slot == 1 ? cabinetConvolutionB : cabinetConvolutionA).getCurrentIRSize();
}

void CabinetStage::updateCutFilters(const ChainContext& context, bool rateChanged) noexcept
{
    using namespace ParameterIds;
    using StageMath::Coefficients;
    const auto lowCut = context.params.value(irLowCutHz);
    const auto highCut = context.params.value(irHighCutHz);
    const auto sr = context.sampleRate;

    // The coefficients are rebuilt only when a key or the rate changes, so steady settings cost a
    // comparison per block.
    if (rateChanged || StageMath::keyChanged(irFilterKeys[0], lowCut) ||
        StageMath::keyChanged(irFilterKeys[1], highCut))
    {
        StageMath::assign(irLowCutFilters, Coefficients::makeHighPass((double) sr, lowCut));
        // At 44100 Hz, a 22000 Hz high cut is limited to 21609 Hz.
        StageMath::assign(irHighCutFilters, Coefficients::makeLowPass((double) sr, juce::jmin(highCut, 0.49f * sr)));
        irFilterKeys = {lowCut, highCut};
    }
}

void CabinetStage::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    using namespace ParameterIds;
    using StageMath::decibelsToGain;
    const auto& p = context.params;
    const auto n = context.numSamples;
    const auto channels = juce::jmin(context.numOutputs, cabScratchA.getNumChannels());

    // An empty, channel-less or oversized sub-block passes through unchanged.
    if (n < 1 || channels < 1 || n > cabScratchA.getNumSamples())
        return;

    for (auto* scratch : {&cabScratchA, &cabScratchB})
        for (int ch = 0; ch < channels; ++ch)
            scratch->copyFrom(ch, 0, buffer, ch, 0, n);

    auto blockA = juce::dsp::AudioBlock<float>(cabScratchA)
                      .getSubsetChannelBlock(0, (size_t) channels)
                      .getSubBlock(0, (size_t) n);
    auto blockB = juce::dsp::AudioBlock<float>(cabScratchB)
                      .getSubsetChannelBlock(0, (size_t) channels)
                      .getSubBlock(0, (size_t) n);
    cabinetConvolutionA.process(juce::dsp::ProcessContextReplacing<float>(blockA));
    cabinetConvolutionB.process(juce::dsp::ProcessContextReplacing<float>(blockB));

    const auto blend = p.value(cabBlend);
    // Blend 0 uses slot A alone and blend 1 slot B alone. At 0.5, each slot is halved before its
    // level. A flip negates the slot.
    const auto gainA = (1.0f - blend) * decibelsToGain(p.value(cabLevelA)) * (p.on(cabFlipA) ? -1.0f : 1.0f);
    const auto gainB = blend * decibelsToGain(p.value(cabLevelB)) * (p.on(cabFlipB) ? -1.0f : 1.0f);
    // At 48000 Hz, an alignment of -1 ms gives -48, so A is delayed 48 samples and B by none. The
    // other line's delay is always 0.
    const auto align = p.value(cabAlignDelayMs) * 0.001f * context.sampleRate;
    const auto delayA = juce::jlimit(0.0f, maxAlignDelay, -align);
    const auto delayB = juce::jlimit(0.0f, maxAlignDelay, align);

    // Both lines run whatever the blend, so their history is current when the blend moves.
    for (int ch = 0; ch < channels; ++ch)
    {
        // The same delays apply to every channel. Setting them inside the loop repeats the values
        // for each channel.
        cabAlignDelayLineA.setDelay(delayA);
        cabAlignDelayLineB.setDelay(delayB);
        const auto* a = cabScratchA.getReadPointer(ch);
        const auto* b = cabScratchB.getReadPointer(ch);
        auto* x = buffer.getWritePointer(ch);

        for (int i = 0; i < n; ++i)
        {
            cabAlignDelayLineA.pushSample(ch, a[i]);
            cabAlignDelayLineB.pushSample(ch, b[i]);
            x[i] = gainA * cabAlignDelayLineA.popSample(ch) + gainB * cabAlignDelayLineB.popSample(ch);
        }
    }

    // A pan of -1 gives angle 0 (left 1, right 0), 0 gives pi/4 (both about 0.707) and +1 gives
    // pi/2 (right only). Since cos² + sin² = 1, power stays constant.
    const auto angle = (p.value(cabPan) + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    const auto level = decibelsToGain(p.value(irLevelDb)) * (p.on(irPhaseInvert) ? -1.0f : 1.0f);
    // Panning has no meaning on one channel: a mono output keeps the centre's factor (3 dB down)
    // wherever the knob stands, rather than fading out towards the right.
    const auto centre = std::cos(juce::MathConstants<float>::pi / 4.0f);
    const std::array<float, 2> pan = channels == 1
                                         ? std::array<float, 2>{level * centre, 0.0f}
                                         : std::array<float, 2>{level * std::cos(angle), level * std::sin(angle)};

    // Channels past 1 keep the blended mix without cut filters, level or pan. The low cut runs
    // first, then the high cut.
    for (int ch = 0; ch < juce::jmin(channels, 2); ++ch)
    {
        auto* x = buffer.getWritePointer(ch);
        auto& lowCut = irLowCutFilters[(size_t) ch];
        auto& highCut = irHighCutFilters[(size_t) ch];
        for (int i = 0; i < n; ++i)
            x[i] = pan[(size_t) ch] * highCut.processSample(lowCut.processSample(x[i]));
    }
}
