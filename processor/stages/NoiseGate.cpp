#include "processor/stages/NoiseGate.h"

void NoiseGate::prepare(const juce::dsp::ProcessSpec&) {}

void NoiseGate::reset() noexcept {}

void NoiseGate::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
