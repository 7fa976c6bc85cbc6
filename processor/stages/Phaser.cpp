#include "processor/stages/Phaser.h"

void Phaser::prepare(const juce::dsp::ProcessSpec&) {}

void Phaser::reset() noexcept {}

void Phaser::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
