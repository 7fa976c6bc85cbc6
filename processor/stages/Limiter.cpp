#include "processor/stages/Limiter.h"

void Limiter::prepare(const juce::dsp::ProcessSpec&) {}

void Limiter::reset() noexcept {}

void Limiter::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
