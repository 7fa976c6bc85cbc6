#include "processor/stages/Tuner.h"

void Tuner::prepare(const juce::dsp::ProcessSpec&) {}

void Tuner::reset() noexcept {}

void Tuner::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
