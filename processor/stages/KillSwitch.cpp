#include "processor/stages/KillSwitch.h"

void KillSwitch::prepare(const juce::dsp::ProcessSpec&) {}

void KillSwitch::reset() noexcept {}

void KillSwitch::restartPhase() noexcept {}

void KillSwitch::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
