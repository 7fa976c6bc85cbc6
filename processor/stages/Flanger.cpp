#include "processor/stages/Flanger.h"

void Flanger::prepare(const juce::dsp::ProcessSpec&) {}

void Flanger::reset() noexcept {}

void Flanger::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
