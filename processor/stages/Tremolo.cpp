#include "processor/stages/Tremolo.h"

void Tremolo::prepare(const juce::dsp::ProcessSpec&) {}

void Tremolo::reset() noexcept {}

void Tremolo::restartPhase() noexcept {}

void Tremolo::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
