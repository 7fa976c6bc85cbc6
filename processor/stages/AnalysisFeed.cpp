#include "processor/stages/AnalysisFeed.h"

void AnalysisFeed::prepare(const juce::dsp::ProcessSpec&) {}

void AnalysisFeed::reset() noexcept {}

void AnalysisFeed::process(juce::AudioBuffer<float>&, const ChainContext&) noexcept {}
