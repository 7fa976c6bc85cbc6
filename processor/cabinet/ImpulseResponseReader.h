#pragma once

#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

/// Reads impulse-response files (WAV, RF64, AIFF, AIFC, FLAC; see AudioContainerSanitiser), treating
/// them as outside input: the path must be absolute and name a regular file (no directory, FIFO or
/// device, which could block the opening thread) of at most maxFileBytes; its container is
/// checked and rebuilt before a framework reader sees it; the header must give
/// 1 or 2 channels, a rate above 0 and at most maxSampleRate, and 1 .. 10 s of samples (10 s
/// exactly is accepted) — all checked before anything is allocated for the samples; every sample
/// must be finite. A failed allocation is a refusal like any other. Message or loading thread
/// only.
class ImpulseResponseReader
{
public:
    /// Highest accepted rate; with the 10 s limit a response is at most 7 680 000 samples.
    static constexpr double maxSampleRate = 768000.0;
    static constexpr double maxSeconds = 10.0;
    /// Largest file read: 10 s of two channels of 64-bit samples at maxSampleRate, and room for
    /// the header and other chunks.
    static constexpr std::int64_t maxFileBytes = std::int64_t{128} << 20;
    /// Threshold under which the convolution trims leading (and trailing) samples: -80 dB.
    static constexpr float trimThreshold = 1.0e-4f;
    /// The alignment reads at most this many samples per file.
    static constexpr int alignWindow = 8192;

    struct Result
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        /// Empty when the file was read; else why it was refused.
        juce::String error;

        bool ok() const noexcept { return error.isEmpty(); }
    };

    /// Empty when `path` names a file that may be read as an impulse response; else why not. For
    /// what is shown only: `read` checks the file it has opened, not the path.
    static juce::String checkPath(const juce::String& path);

    /// Reads the whole file into 1 or 2 channels, opening it once (see RegularFileReader).
    static Result read(const juce::String& path);

    /// The same checks and reading for a file's bytes already in memory (at most maxFileBytes);
    /// `path` only names the file in messages.
    static Result readBytes(const std::string& bytes, const juce::String& path);

    /// Why a header's rate or channel count is refused; empty when accepted.
    static juce::String sampleRateError(double rate);
    static juce::String channelCountError(juce::int64 channels);

    /// Mono version of the file for the alignment: the leading samples the convolution trims are
    /// skipped (all channels under trimThreshold; nothing is skipped in a silent file), then at
    /// most alignWindow samples, each the mean of the (at most 2) channels. False when refused.
    static bool readImpulseResponseMono(const juce::File& file, std::vector<float>& samples, double& sampleRate);

    /// Linear resampling to 48 kHz, at most alignWindow samples out; rates within 0.1 Hz of
    /// 48 kHz leave the samples as they are. sampleRate > 0.
    static void resampleTo48k(std::vector<float>& samples, double sampleRate);

    /// Index of the first sample the convolution keeps (0 when every sample is under the threshold).
    static int leadingSilence(const juce::AudioBuffer<float>& buffer) noexcept;
};
