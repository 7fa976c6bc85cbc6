/*
 * Copies output channel 0 into a fixed block for the spectrum display, handing each full block
 * over through a flag that the reader clears.
 */
#include "processor/stages/AnalysisFeed.h"

void AnalysisFeed::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void AnalysisFeed::reset() noexcept
{
    analysisWritePos = 0;
    analysisReady.store(0);
}

void AnalysisFeed::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    const auto* samples = buffer.getReadPointer(0);
    for (int i = 0; i < context.numSamples; ++i)
    {
        // The flag is checked before every sample, so collection stops as soon as a block is
        // handed over, even in the middle of a sub-block. The next block starts at position 0.
        if (analysisReady.load(std::memory_order_acquire) != 0)
            return;

        analysisBlock[(size_t) analysisWritePos++] = samples[i];
        if (analysisWritePos == blockSize)
        {
            analysisReady.store(1, std::memory_order_release);
            analysisWritePos = 0;
        }
    }
}
