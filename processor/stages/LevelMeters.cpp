#include "processor/stages/LevelMeters.h"

void LevelMeters::prepare(const juce::dsp::ProcessSpec&) {}

void LevelMeters::reset() noexcept {}

void LevelMeters::measureInput(const juce::AudioBuffer<float>&, const ChainContext&) noexcept {}

void LevelMeters::measureOutput(const juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
