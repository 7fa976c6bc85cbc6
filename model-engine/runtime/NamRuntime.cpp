#include "runtime/NamRuntime.h"

#include "core/ModelLimits.h"
#include "kernels/KernelDispatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace
{
constexpr double kMinSampleRate = 32000.0;
constexpr double kMaxSampleRate = 192000.0;

// Tested on the bits so that no floating-point mode can fold it away.
inline bool isFinite(float x) noexcept
{
    return (std::bit_cast<uint32_t>(x) & 0x7f800000u) != 0x7f800000u;
}

// Written as a NaN-proof range test: a NaN rate fails it like any rate outside the range.
inline bool isSupportedRate(double rate) noexcept
{
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

} // namespace

NamRuntime::NamRuntime(std::unique_ptr<nam::DSP> modelToUse, double hostSampleRate, double modelSampleRate)
    : model(std::move(modelToUse)), dot32(nam::kernels::active().dot32)
{
    if (model == nullptr)
        throw std::invalid_argument("NamRuntime needs a model");

    ratio = modelSampleRate / hostSampleRate;
    resampling = std::abs(ratio - 1.0) > 1e-9;
    modelInputChannels = model->getInputChannels();
    modelOutputChannels = model->getOutputChannels();

    // Refused before the kernels are built: the outcome is the same, without the wasted work
    // (and without building kernels from a meaningless ratio).
    if (modelInputChannels < 1 || modelInputChannels > 2 || modelOutputChannels < 1 || modelOutputChannels > 2)
        throw std::runtime_error("Only mono/stereo NAM models are supported");
    if (!isSupportedRate(hostSampleRate) || !isSupportedRate(modelSampleRate))
        throw std::runtime_error("NAM supports sample rates from 32 to 192 kHz");

    buildKernel(inputKernel, 0.94 * std::min(ratio, 1.0));
    buildKernel(outputKernel, 0.94 * std::min(1.0 / ratio, 1.0));

    powerCoefficient = (float) std::exp(-1.0 / (0.4 * hostSampleRate));
    if (resampling)
        wetReadDelay = kLatencySamples - (16.0 / ratio + 16.0);

    // The loader worked the model's cost out for this block size.
    static_assert(kMaxModelBlock == nam::limits::kPreparedBlockSize);
    model->reset(modelSampleRate, kMaxModelBlock);

    matchGain.reset(hostSampleRate, 0.1);
    matchGain.setCurrentAndTargetValue(1.0f);
    blend.reset(hostSampleRate, 0.02);
    blend.setCurrentAndTargetValue(1.0f);
}

NamRuntime::~NamRuntime() = default;

void NamRuntime::buildKernel(Kernel& kernel, double cutoff)
{
    constexpr double pi = std::numbers::pi;
    for (int p = 0; p < kPhases; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j)
        {
            const double a = (double) (j - 15) - (double) p / (double) kPhases;
            const double x = pi * a * cutoff;
            const double s = std::abs(x) < 1e-12 ? cutoff : std::sin(x) * cutoff / x;
            const double w = 0.42 + 0.5 * std::cos(pi * a / 16.0) + 0.08 * std::cos(2.0 * pi * a / 16.0);
            kernel[p][j] = (float) (s * w);
            sum += s * w;
        }
        const float norm = (float) sum;
        for (int j = 0; j < kTaps; ++j)
            kernel[p][j] /= norm;
    }
}

[[gnu::always_inline]] inline float NamRuntime::interpolate(const Kernel& kernel, const float* ring, double x,
                                                            int64_t newest) const noexcept
{
    const double floorX = std::floor(x);
    const auto base = (int64_t) floorX;
    const int phase = std::clamp((int) ((x - (double) base) * (double) kPhases), 0, kPhases - 1);
    const int64_t first = base - 15;

    if (first >= 0 && first + kTaps - 1 <= newest && newest - first < kRingSize) [[likely]]
        return dot32(kernel[phase], ring + (first & kRingMask));
    return interpolateAtEdge(kernel[phase], ring, first, newest);
}

float NamRuntime::interpolateAtEdge(const float* taps, const float* ring, int64_t first,
                                    int64_t newest) const noexcept
{
    // Near the start of the stream some taps have no sample yet: they count as 0 and the
    // kernel is deliberately not renormalised.
    float window[kTaps];
    for (int j = 0; j < kTaps; ++j)
    {
        const int64_t index = first + j;
        const bool exists = index >= 0 && index <= newest && newest - index < kRingSize;
        window[j] = exists ? ring[index & kRingMask] : 0.0f;
    }
    return dot32(taps, window);
}

[[gnu::always_inline]] inline void NamRuntime::writeRing(float* ring, int64_t index, float value) noexcept
{
    const auto slot = index & kRingMask;
    ring[slot] = value;
    if (slot < kTaps - 1)
        ring[slot + kRingSize] = value;
}

void NamRuntime::process(float** channels, int numChannels, int numSamples, float newBlend, bool autoMatch) noexcept
{
    blend.setTargetValue(std::clamp(newBlend, 0.0f, 1.0f));

    if (numSamples <= 0 || numChannels <= 0)
        return;

    numChannels = std::min(numChannels, 2);
    for (int offset = 0; offset < numSamples; offset += kChunk)
    {
        const int n = std::min(kChunk, numSamples - offset);
        if (resampling)
            processChunk<true>(channels, numChannels, offset, n, autoMatch);
        else
            processChunk<false>(channels, numChannels, offset, n, autoMatch);
    }
}

template <bool Resampling>
void NamRuntime::processChunk(float** channels, int numChannels, int offset, int n, bool autoMatch) noexcept
{
    const int64_t h0 = hostSamplesWritten;
    const float* in0 = channels[0] + offset;
    const float* in1 = channels[numChannels - 1] + offset;

    for (int i = 0; i < n; ++i)
    {
        const int64_t h = h0 + i;
        writeRing(inputRings[0], h, in0[i]);
        writeRing(inputRings[1], h, in1[i]);
        dryRings[0][h & kShortRingMask] = in0[i];
        dryRings[1][h & kShortRingMask] = in1[i];
    }

    hostSamplesWritten = h0 + n;
    const int64_t last = hostSamplesWritten - 1;
    const int64_t lastModel = Resampling ? (int64_t) std::floor((double) last * ratio + 1e-9) : last;

    // At most ceil(128 x 6) + 1 = 769 frames: inside the 1024 the model was sized for.
    const int count = (int) (lastModel - modelSamplesProduced + 1);
    if (count > 0)
    {
        for (int ch = 0; ch < modelInputChannels; ++ch)
        {
            for (int k = 0; k < count; ++k)
            {
                const int64_t m = modelSamplesProduced + k;
                modelInputBlock[ch][k] = Resampling
                                             ? interpolate(inputKernel, inputRings[ch], (double) m / ratio - 16.0, last)
                                             : inputRings[ch][m & kRingMask];
            }
        }

        float* modelIn[2] = {modelInputBlock[0], modelInputBlock[1]};
        float* modelOut[2] = {modelOutputBlock[0], modelOutputBlock[1]};
        model->process(modelIn, modelOut, count);

        // With the sound skipped the model still runs, so its state is where it would be when
        // the sound comes back; its input takes the output's place in the rings, mapped to the
        // output channels as a plain pass-through model maps them, so a mono wet path stays mono.
        const int second = std::min(modelOutputChannels - 1, 1);
        const float* out0 = modelSoundSkipped ? modelInputBlock[0] : modelOutputBlock[0];
        const float* out1 =
            modelSoundSkipped ? modelInputBlock[std::min(second, modelInputChannels - 1)] : modelOutputBlock[second];
        for (int k = 0; k < count; ++k)
        {
            writeRing(modelOutputRings[0], modelSamplesProduced + k, out0[k]);
            writeRing(modelOutputRings[1], modelSamplesProduced + k, out1[k]);
        }
    }
    modelSamplesProduced = lastModel + 1;

    const int64_t newestModel = modelSamplesProduced - 1;
    const float p = powerCoefficient;
    const bool mixToMono = numChannels == 1 && modelOutputChannels == 2;

    for (int i = 0; i < n; ++i)
    {
        const int64_t h = h0 + i;

        float raw[2];
        if constexpr (Resampling)
        {
            const double x = (double) h * ratio - 16.0;
            raw[0] = interpolate(outputKernel, modelOutputRings[0], x, newestModel);
            // A mono model wrote the same samples into both rings.
            raw[1] = modelOutputChannels == 2 ? interpolate(outputKernel, modelOutputRings[1], x, newestModel) : raw[0];
        }
        else
        {
            raw[0] = modelOutputRings[0][h & kRingMask];
            raw[1] = modelOutputRings[1][h & kRingMask];
        }

        // Without resampling the delay is the whole 128 samples: the read falls on a sample.
        int64_t v = h - kLatencySamples;
        float f = 0.0f;
        if constexpr (Resampling)
        {
            const double readPosition = (double) h - wetReadDelay;
            v = (int64_t) std::floor(readPosition);
            f = (float) (readPosition - (double) v);
        }

        float wet[2], dry[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            wetRings[ch][h & kShortRingMask] = isFinite(raw[ch]) ? raw[ch] : 0.0f;
            const float older = v >= 0 ? (1.0f - f) * wetRings[ch][v & kShortRingMask] : 0.0f;
            const float newer = v + 1 >= 0 ? f * wetRings[ch][(v + 1) & kShortRingMask] : 0.0f;
            wet[ch] = older + newer;
            dry[ch] = h >= kLatencySamples ? dryRings[ch][(h - kLatencySamples) & kShortRingMask] : 0.0f;
        }

        // Mended: a non-finite input sample (or a square that overflows) would make a power
        // NaN or infinite for good and pin the match gain at a limit for the runtime's life,
        // so such a frame contributes no energy.
        float dryEnergy = (dry[0] * dry[0] + dry[1] * dry[1]) * 0.5f;
        float wetEnergy = (wet[0] * wet[0] + wet[1] * wet[1]) * 0.5f;
        if (!isFinite(dryEnergy))
            dryEnergy = 0.0f;
        if (!isFinite(wetEnergy))
            wetEnergy = 0.0f;
        dryPower = dryEnergy * (1.0f - p) + p * dryPower;
        wetPower = wetEnergy * (1.0f - p) + p * wetPower;

        if (!autoMatch)
            matchGain.setTargetValue(1.0f);
        else if (dryPower > 1e-8 && wetPower > 1e-8)
            matchGain.setTargetValue(std::clamp(std::sqrt(dryPower / wetPower), 0.25f, 4.0f));

        const float g = matchGain.getNextValue();
        const float b = blend.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float w = mixToMono ? (wet[0] + wet[1]) * 0.5f : wet[ch];
            channels[ch][offset + i] = (1.0f - b) * dry[ch] + w * g * b;
        }
    }
}
