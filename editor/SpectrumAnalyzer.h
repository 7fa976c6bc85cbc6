#pragma once

#include "editor/TarnAudioProcessorEditor.h"

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

/// The output spectrum: every 512 pushed samples become one Hann-windowed magnitude spectrum,
/// which the 33 ms timer smooths into 256 bins (15 % of the new value per new block) and draws as
/// 255 bars on a linear frequency axis (bar i is i x sample rate / 512). Message thread only;
/// allocates nothing after construction.
class TarnAudioProcessorEditor::SpectrumAnalyzer : public juce::Component, public juce::Timer
{
public:
    static constexpr int fftOrder = 9;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2;

    SpectrumAnalyzer();
    ~SpectrumAnalyzer() override;

    /// Appends one sample; every 512th call computes a new spectrum for the next tick.
    void pushSample(float sample) noexcept;

    /// Smooths the newest spectrum in, if one arrived since the last tick, and repaints.
    void timerCallback() override;
    void paint(juce::Graphics& g) override;

    /// What is drawn: 256 smoothed magnitudes (1.0 is a full-scale bin, about 0.5 for a sine of
    /// amplitude 1 centred on a bin).
    const std::array<float, numBins>& getSmoothedMagnitudes() const noexcept { return smoothed; }
    bool isBlockPending() const noexcept { return nextBlockReady.load(); }

private:
    juce::dsp::FFT fft{fftOrder};
    std::array<float, fftSize> fifo{};
    std::array<float, 2 * fftSize> fftBuffer{};
    std::array<float, fftSize> window{};
    std::array<float, numBins> smoothed{};
    int fifoIndex = 0;
    std::atomic<bool> nextBlockReady{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyzer)
};
