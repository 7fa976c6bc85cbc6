/*
 * Widens or narrows the stereo image in place. Each left/right pair is split into mid and side,
 * the side is scaled by the width, and the two are recombined; with no state, prepare and reset do
 * nothing.
 */
#include "processor/stages/StereoWidener.h"

void StereoWidener::prepare(const juce::dsp::ProcessSpec&) {}

void StereoWidener::reset() noexcept {}

void StereoWidener::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (!context.params.on(ParameterIds::widenerEnable) || context.numOutputs < 2)
        return;

    const auto width = context.params.value(ParameterIds::widenerWidth);
    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);

    for (int i = 0; i < context.numSamples; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * width;
        // With width 1 this gives back the inputs exactly, since mid + side = L and mid - side =
        // R.
        left[i] = mid + side;
        right[i] = mid - side;
    }
}
