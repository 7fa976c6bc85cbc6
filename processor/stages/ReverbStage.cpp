#include "processor/stages/ReverbStage.h"

void ReverbStage::prepare(const juce::dsp::ProcessSpec&) {}

void ReverbStage::reset() noexcept {}

void ReverbStage::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
