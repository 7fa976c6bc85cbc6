#include "processor/stages/Looper.h"

void Looper::prepare(const juce::dsp::ProcessSpec&) {}

void Looper::reset() noexcept {}

void Looper::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
