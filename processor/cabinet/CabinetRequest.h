#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

/// One impulse response on its way to a cabinet slot's convolution. Held only by std::shared_ptr
/// (the slots' retire list owns every published request).
struct CabinetRequest
{
    /// 1 or 2 channels, the whole response; empty once the audio thread moved it out.
    juce::AudioBuffer<float> buffer;
    double sampleRate = 48000.0;
    /// True for a response read from a file, false for the unit impulse.
    bool normalise = false;
    /// Set by whichever thread took the request out of its pending slot (the audio thread after
    /// moving the buffer out, or a publisher that replaced it unseen); from then on only the
    /// retire list refers to it, so it may be freed there.
    std::atomic<bool> finished{false};
};
