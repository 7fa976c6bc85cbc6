#include "processor/stages/Compressor.h"

void Compressor::prepare(const juce::dsp::ProcessSpec&) {}

void Compressor::reset() noexcept {}

void Compressor::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
