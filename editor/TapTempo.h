#pragma once

#include <functional>
#include <optional>

/// Tempo from taps: the mean of the (up to) four latest intervals between taps. An interval of
/// 250 ms or less, or of 2000 ms or more, starts a new measurement and gives no tempo, so a pause
/// never changes the tempo. Message thread only.
class TapTempo
{
public:
    /// Milliseconds of a monotonic clock (juce::Time::getMillisecondCounterHiRes by default);
    /// readings above 0, as a reading of 0 marks "no previous tap".
    using Clock = std::function<double()>;

    TapTempo();
    explicit TapTempo(Clock clockToUse);

    /// Tests drive the taps with a clock of their own.
    void setClock(Clock clockToUse) { clock = std::move(clockToUse); }

    /// Registers a tap at the clock's time; the tempo in BPM, clamped to 30 .. 300, when the tap
    /// closes an accepted interval, otherwise nothing (first tap, or a reset).
    std::optional<float> tap();

private:
    Clock clock;
    double lastTapMs = 0.0; // 0: no previous tap
    double tapIntervals[4] = {0.0, 0.0, 0.0, 0.0};
    int tapCount = 0; // accepted intervals since the last reset
};
