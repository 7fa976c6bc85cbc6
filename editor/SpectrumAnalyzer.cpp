/*
 * pushSample collects samples into blocks of fftSize, windows each full block, turns it into
 * magnitudes and raises nextBlockReady. A 33 ms timer consumes that flag, folds the new magnitudes
 * into a smoothed spectrum and repaints. paint then draws one bar per bin on a decibel scale.
 */
#include "editor/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

TarnAudioProcessorEditor::SpectrumAnalyzer::SpectrumAnalyzer()
{
    startTimer(33);
}

TarnAudioProcessorEditor::SpectrumAnalyzer::~SpectrumAnalyzer()
{
    stopTimer();
}

void TarnAudioProcessorEditor::SpectrumAnalyzer::pushSample(float sample) noexcept
{
    // Once fftSize samples have arrived, the block is analysed and the index restarts at 0, so
    // blocks never overlap.
    fifo[static_cast<size_t>(fifoIndex++)] = sample;
    if (fifoIndex < fftSize)
        return;

    std::copy(fifo.begin(), fifo.end(), fftBuffer.begin());
    // The framework's normalised Hann table (mean 1), refilled per block as the window object
    // would be; fillWindowingTables never allocates.
    juce::dsp::WindowingFunction<float>::fillWindowingTables(window.data(), static_cast<size_t>(fftSize),
                                                             juce::dsp::WindowingFunction<float>::hann, true);
    for (int i = 0; i < fftSize; ++i)
        fftBuffer[static_cast<size_t>(i)] *= window[static_cast<size_t>(i)];
    fft.performFrequencyOnlyForwardTransform(fftBuffer.data(), false);
    nextBlockReady.exchange(true);
    fifoIndex = 0;
}

void TarnAudioProcessorEditor::SpectrumAnalyzer::timerCallback()
{
    if (!nextBlockReady.exchange(false))
        return;
    // One-pole smoothing: each update moves 15 percent of the way toward the new magnitude divided
    // by fftSize.
    for (int i = 0; i < numBins; ++i)
        smoothed[static_cast<size_t>(i)] = 0.15f * (fftBuffer[static_cast<size_t>(i)] / static_cast<float>(fftSize)) +
                                           0.85f * smoothed[static_cast<size_t>(i)];
    repaint();
}

void TarnAudioProcessorEditor::SpectrumAnalyzer::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.fillAll(juce::Colour(0xff0d0d0d));
    g.setColour(juce::Colour(0xff333333));
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, w, h), 1.0f);

    const float binWidth = w / static_cast<float>(numBins);
    // Bin 0 is skipped. Levels map from -100 dB (or zero) to 0 dB at full height, so m = 0.01
    // gives -40 dB and a bar 60 percent tall. The hue shifts from blue toward yellow-green as the
    // bar grows.
    for (int i = 1; i < numBins; ++i)
    {
        const float m = smoothed[static_cast<size_t>(i)];
        const float level = m > 0.0f ? std::max(-100.0f, 20.0f * std::log10(m)) : -100.0f;
        const float fraction = (level + 100.0f) / 100.0f;
        const float barHeight = h * fraction;
        g.setColour(juce::Colour(0.58f - 0.35f * fraction, 0.8f, 0.85f, static_cast<juce::uint8>(230)));
        g.fillRect(juce::Rectangle<float>(static_cast<float>(i) * binWidth, h - barHeight, 0.9f * binWidth, barHeight));
    }
}
