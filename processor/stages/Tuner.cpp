#include "processor/stages/Tuner.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int lagLimit = 2047;
constexpr float lowestHz = 55.0f, highestHz = 2100.0f;
} // namespace

int Tuner::getDecimation(float sampleRate) noexcept
{
    const auto limit = (float) lagLimit * lowestHz;
    return sampleRate > limit ? (int) std::ceil(sampleRate / limit) : 1;
}

juce::String Tuner::noteNameOf(int noteIndex)
{
    static const char* const names[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return noteIndex >= 0 && noteIndex < 12 ? juce::String(names[noteIndex]) : juce::String("--");
}

void Tuner::prepare(const juce::dsp::ProcessSpec&)
{
    reset();
}

void Tuner::reset() noexcept
{
    tunerWritePos = 0;
    groupSum = 0.0f;
    groupCount = 0;
    searching = false;
}

void Tuner::process(juce::AudioBuffer<float>& buffer, const ChainContext& context) noexcept
{
    if (buffer.getNumChannels() < 1 || !(context.sampleRate > 0.0f))
        return;

    const auto n = context.numSamples;
    const auto decimation = getDecimation(context.sampleRate);
    const auto* input = buffer.getReadPointer(0);

    for (int i = 0; i < n; ++i)
    {
        groupSum += input[i];
        if (++groupCount < decimation)
            continue;

        tunerBuffer[(size_t) tunerWritePos++] = groupSum / (float) decimation;
        groupSum = 0.0f;
        groupCount = 0;

        if (tunerWritePos == windowSize)
        {
            // The rest of this sub-block is not used; the next window starts with the next one.
            tunerWritePos = 0;
            windowFull(context.sampleRate / (float) decimation);
            break;
        }
    }

    // Half a lag per input sample (per window sample) finishes the longest search within 4094
    // window samples, before the next window can be full.
    if (searching)
        searchLags((n + 2 * decimation - 1) / (2 * decimation));
}

void Tuner::windowFull(float windowRate) noexcept
{
    double sum = 0.0;
    for (auto x : tunerBuffer)
        sum += (double) x * (double) x;

    if (std::sqrt(sum / windowSize) < 0.001)
    {
        searching = false;
        tunerFrequency.store(0.0f);
        tunerCents.store(0.0f);
        tunerNoteIndex.store(-1);
        return;
    }

    minLag = (int) (windowRate / highestHz);
    maxLag = std::min((int) (windowRate / lowestHz), lagLimit);
    if (minLag > maxLag)
    {
        searching = false;
        return;
    }

    searchWindow = tunerBuffer;
    searchRate = windowRate;
    // One lag below the range is measured too, only to tell whether the curve falls into the
    // shortest lag: a period that rounds to it is a dip there, not a curve climbing out of lag 0.
    nextLag = std::max(minLag - 1, 0);
    bestLag = 0;
    bestDiff = std::numeric_limits<float>::infinity();
    diffSum = 0.0;
    searching = true;
}

void Tuner::searchLags(int maxLags) noexcept
{
    const auto* w = searchWindow.data();
    const auto lastLag = std::min(maxLag, nextLag + maxLags - 1);
    auto* diffs = lagDiffs.data();

    // Lags in the inner loop, so it runs over neighbouring samples and vectorises; each lag still
    // sums its differences in the order of k, so the result is that of one lag at a time.
    for (int lag = nextLag; lag <= lastLag; ++lag)
        diffs[lag] = 0.0f;
    for (int k = 0; k < windowSize / 2; k += 3)
    {
        const auto reference = w[k];
        const auto* shifted = w + k;
        for (int lag = nextLag; lag <= lastLag; ++lag)
            diffs[lag] += std::abs(reference - shifted[lag]);
    }

    for (int lag = std::max(nextLag, minLag); lag <= lastLag; ++lag)
    {
        diffSum += diffs[lag];
        // The first minimum wins: a later lag must be strictly better.
        if (diffs[lag] < bestDiff)
        {
            bestDiff = diffs[lag];
            bestLag = lag;
        }
    }

    nextLag = lastLag + 1;
    if (nextLag > maxLag)
    {
        searching = false;
        publish(periodLag());
    }
}

int Tuner::periodLag() const noexcept
{
    if (bestLag <= 0)
        return 0;

    const auto mean = (float) (diffSum / (double) (maxLag - minLag + 1));
    const auto threshold = bestDiff + 0.2f * (mean - bestDiff);

    // A dip is entered from above: the curve falling towards the threshold. Near the shortest
    // lags a low note's curve is still climbing out of lag 0, which is no period; the lag below
    // the range tells the two apart at the shortest lag itself.
    for (int lag = std::max(minLag, 1); lag <= maxLag; ++lag)
    {
        if (!(lagDiffs[(size_t) lag] <= threshold && lagDiffs[(size_t) lag] < lagDiffs[(size_t) lag - 1]))
            continue;
        while (lag < maxLag && lagDiffs[(size_t) lag + 1] < lagDiffs[(size_t) lag])
            ++lag;
        return lag;
    }
    return bestLag;
}

void Tuner::publish(int lag) noexcept
{
    if (lag <= 0)
        return;

    const auto f = searchRate / (float) lag;
    if (f < lowestHz || f > highestHz)
        return;

    const auto m = 12.0f * std::log2(f / 440.0f) + 69.0f;
    const auto note = (int) std::roundf(m);
    tunerFrequency.store(f);
    tunerCents.store((m - (float) note) * 100.0f);
    tunerNoteIndex.store(((note % 12) + 12) % 12);
}
