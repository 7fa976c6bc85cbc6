#include "processor/stages/Chorus.h"

void Chorus::prepare(const juce::dsp::ProcessSpec&) {}

void Chorus::reset() noexcept {}

void Chorus::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
