#include "processor/stages/Metronome.h"

void Metronome::prepare(const juce::dsp::ProcessSpec&) {}

void Metronome::reset() noexcept {}

void Metronome::restart() noexcept {}

void Metronome::silenceClick() noexcept {}

void Metronome::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
