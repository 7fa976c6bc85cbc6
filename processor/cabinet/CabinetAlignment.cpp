/*
 * Finds the lag at which slot B's samples best match slot A's by mean-removed normalised
 * cross-correlation, and turns a lag into a clamped delay in milliseconds.
 */
#include "processor/cabinet/CabinetAlignment.h"

#include <algorithm>
#include <cmath>

std::optional<CabinetAlignment::Result> CabinetAlignment::find(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = (int) std::min(a.size(), b.size());
    if (n < 64)
        return std::nullopt;

    double sumA = 0.0, sumB = 0.0;
    for (int k = 0; k < n; ++k)
    {
        sumA += a[(size_t) k];
        sumB += b[(size_t) k];
    }
    const auto meanA = sumA / n, meanB = sumB / n;
    const auto maxLag = std::min(n / 3, 256);

    Result best;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double xx = 0.0, yy = 0.0, xy = 0.0;
        // Only the overlap is summed: for lag 10 and n 300, k runs 0 .. 289 and pairs a[k] with
        // b[k + 10].
        for (int k = std::max(0, -lag); k < std::min(n, n - lag); ++k)
        {
            const auto x = (double) a[(size_t) k] - meanA;
            const auto y = (double) b[(size_t) (k + lag)] - meanB;
            xx += x * x;
            yy += y * y;
            xy += x * y;
        }
        // The floor keeps a silent stretch from dividing by zero.
        const auto r = xy / std::sqrt(std::max(xx * yy, 1e-18));
        if (std::abs(r) > std::abs(best.correlation))
            best = {lag, r};
    }
    return best;
}

float CabinetAlignment::delayMsForLag(int lag) noexcept
{
    // Lag 48 gives -1 ms; lag 200 gives -4.17 ms, clamped to -2.
    return std::clamp(-(float) lag * 1000.0f / 48000.0f, -2.0f, 2.0f);
}
