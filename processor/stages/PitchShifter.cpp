#include "processor/stages/PitchShifter.h"

void PitchShifter::prepare(const juce::dsp::ProcessSpec&) {}

void PitchShifter::reset() noexcept {}

void PitchShifter::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
