#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <juce_dsp/juce_dsp.h>

/// Small helpers every stage shares. All are real-time safe.
namespace StageMath
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/// 10^(dB / 20) above -100 dB, else 0.
inline float decibelsToGain(float dB) noexcept
{
    return dB > -100.0f ? std::pow(10.0f, dB * 0.05f) : 0.0f;
}

/// Gain to dB with the same -100 dB floor.
inline float gainToDecibels(float gain) noexcept
{
    return gain > 0.00001f ? 20.0f * std::log10(gain) : -100.0f;
}

/// A coefficient key differs from the stored one; a NaN never equals anything, so a group whose
/// input is NaN is always recomputed.
inline bool keyChanged(float stored, float current) noexcept
{
    return !(stored == current);
}

/// One-pole smoothing coefficient of a time constant of `ms` milliseconds at `sampleRate`:
/// exp(-1 / max(1, ms x 0.001 x sampleRate)).
inline float timeConstantCoefficient(float ms, float sampleRate) noexcept
{
    return std::exp(-1.0f / std::max(1.0f, ms * 0.001f * sampleRate));
}

/// Advances an LFO phase (radians) by one sample of `rateHz` and wraps it by subtracting 2 pi.
inline float advancePhase(float phase, float rateHz, float sampleRate) noexcept
{
    phase += rateHz * twoPi / sampleRate;
    if (phase >= twoPi)
        phase -= twoPi;
    return phase;
}

/// Bounds a tempo (BPM) from the host before any LFO or delay time uses it: NaN becomes 120,
/// anything else is held inside 1 .. 1000 (so no zero or infinite period and no division by 0).
inline double boundTempo(double bpm) noexcept
{
    constexpr double lowest = 1.0, highest = 1000.0;
    if (std::isnan(bpm))
        return 120.0;
    return std::clamp(bpm, lowest, highest);
}

/// Two channels of one filter; each coefficient group writes the same values into both.
using StereoFilter = std::array<juce::dsp::IIR::Filter<float>, 2>;
using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;

/// Writes into the filters' own coefficient objects. Every filter is prepared as a biquad (whose
/// storage then holds 8 values) and always receives biquads, so this neither allocates nor
/// changes a filter's order (which would reallocate its state).
inline void assign(StereoFilter& filters, const std::array<float, 6>& values) noexcept
{
    for (auto& filter : filters)
        *filter.coefficients = values;
}

/// Setup: gives the filters the pass-through biquad and clears their state.
inline void makePassThrough(StereoFilter& filters)
{
    for (auto& filter : filters)
    {
        *filter.coefficients = std::array<float, 6>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        filter.reset();
    }
}
} // namespace StageMath
