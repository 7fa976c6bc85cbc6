#include "processor/stages/DelayStage.h"

void DelayStage::prepare(const juce::dsp::ProcessSpec&) {}

void DelayStage::reset() noexcept {}

void DelayStage::restartModulation() noexcept {}

void DelayStage::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
