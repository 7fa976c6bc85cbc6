#pragma once

#include <optional>
#include <vector>

/// Cross-correlation search that lines slot B's response up with slot A's (both at 48 kHz).
class CabinetAlignment
{
public:
    struct Result
    {
        /// Positive when B arrives later than A.
        int lag = 0;
        /// Normalised correlation at that lag, -1 .. 1 (negative: B is inverted).
        double correlation = 0.0;
    };

    /// Over the first N = min(|a|, |b|) samples (mean removed), tries every lag in
    /// -min(N / 3, 256) .. +min(N / 3, 256) and keeps the one with the largest |r| (ties keep the
    /// earliest). Nothing when N < 64. At most 513 lags over at most 8192 samples.
    static std::optional<Result> find(const std::vector<float>& a, const std::vector<float>& b);

    /// The `cabAlignDelayMs` value for a lag: -lag in ms at 48 kHz, clamped to -2 .. 2.
    static float delayMsForLag(int lag) noexcept;
};
