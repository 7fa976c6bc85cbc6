#include "processor/stages/StereoWidener.h"

void StereoWidener::prepare(const juce::dsp::ProcessSpec&) {}

void StereoWidener::reset() noexcept {}

void StereoWidener::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
