/*
 * Turns taps into a tempo by timing each tap against the previous one on the injected clock. The
 * default constructor delegates to the other constructor with JUCE's high-resolution millisecond
 * counter.
 */
#include "editor/TapTempo.h"

#include <algorithm>
#include <juce_core/juce_core.h>

TapTempo::TapTempo() : TapTempo(&juce::Time::getMillisecondCounterHiRes) {}

TapTempo::TapTempo(Clock clockToUse) : clock(std::move(clockToUse)) {}

std::optional<float> TapTempo::tap()
{
    const double now = clock();
    std::optional<float> bpm;
    if (lastTapMs > 0.0)
    {
        const double interval = now - lastTapMs;
        if (interval > 250.0 && interval < 2000.0)
        {
            tapIntervals[tapCount % 4] = interval;
            ++tapCount;
            // The stored intervals outlive a reset; only the first tapCount entries belong to
            // this measurement.
            const int n = std::min(tapCount, 4);
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += tapIntervals[i];
            // Four accepted intervals of 500 ms sum to 2000, and 2000 / 4 = 500, so the tempo is
            // 60000 / 500 = 120 BPM.
            bpm = std::clamp(static_cast<float>(60000.0 / (sum / n)), 30.0f, 300.0f);
        }
        else
        {
            tapCount = 0;
        }
    }
    lastTapMs = now;
    return bpm;
}
