#include "processor/stages/DistortionPedal.h"

void DistortionPedal::prepare(const juce::dsp::ProcessSpec&) {}

void DistortionPedal::reset() noexcept {}

void DistortionPedal::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
