#include "processor/cabinet/ImpulseResponseReader.h"

#include "processor/cabinet/AudioContainerSanitiser.h"
#include "processor/files/FileSystemPath.h"
#include "processor/files/QuotedText.h"
#include "processor/files/RegularFileReader.h"
#include "processor/files/WellFormedUtf8.h"

#include <cmath>
#include <filesystem>
#include <juce_audio_formats/juce_audio_formats.h>
#include <new>

namespace
{
// Why the path text itself cannot name a response, before the file system is asked.
juce::String pathTextError(const juce::String& path)
{
    if (path.isEmpty())
        return "Impulse response path is empty";
    // A relative path would resolve against whatever the working directory happens to be.
    if (!juce::File::isAbsolutePath(path))
        return "Impulse response path is not absolute: " + QuotedText::path(path);
    // What plays must be what a saved state names, and a state carries only characters XML allows.
    if (!WellFormedUtf8::isXmlText(path))
        return "Impulse response path holds characters a saved state cannot carry: " + QuotedText::path(path);
    return {};
}
} // namespace

juce::String ImpulseResponseReader::checkPath(const juce::String& path)
{
    if (auto error = pathTextError(path); error.isNotEmpty())
        return error;

    const auto file = toFileSystemPath(path);
    std::error_code error;
    const auto status = std::filesystem::status(file, error);

    if (!std::filesystem::exists(status))
        return "Impulse response file not found: " + QuotedText::path(path);
    if (std::filesystem::is_directory(status))
        return "Impulse response path is a directory: " + QuotedText::path(path);
    // Opening a FIFO or a device could block the calling thread, or read without end.
    if (!std::filesystem::is_regular_file(status))
        return "Impulse response path is not a regular file: " + QuotedText::path(path);

    return {};
}

ImpulseResponseReader::Result ImpulseResponseReader::read(const juce::String& path)
{
    Result result;

    if (result.error = pathTextError(path); result.error.isNotEmpty())
        return result;

    // Opened once and read from that handle: a path checked first and then opened by name could
    // be swapped for a FIFO in between and block this thread.
    const auto file = RegularFileReader::read(path, maxFileBytes);
    switch (file.status)
    {
    case RegularFileReader::Status::ok:
    case RegularFileReader::Status::stopped:
        break;
    case RegularFileReader::Status::missing:
        result.error = "Impulse response file not found: " + QuotedText::path(path);
        break;
    case RegularFileReader::Status::notRegular:
        result.error = (juce::File(path).isDirectory() ? "Impulse response path is a directory: "
                                                       : "Impulse response path is not a regular file: ") +
                       QuotedText::path(path);
        break;
    case RegularFileReader::Status::tooLarge:
        result.error = "Impulse response file is larger than " + juce::String(maxFileBytes) + " bytes";
        break;
    case RegularFileReader::Status::unreadable:
        result.error = "Impulse response could not be read: " + QuotedText::path(path) + " (" +
                       WellFormedUtf8::toStringForMessage(file.systemError.data(), file.systemError.size()) + ")";
        break;
    }
    if (result.error.isNotEmpty())
        return result;

    return readBytes(file.bytes, path);
}

juce::String ImpulseResponseReader::sampleRateError(double rate)
{
    if (!(rate > 0.0) || !(rate <= maxSampleRate))
        return "Impulse response sample rate out of range (above 0, at most 768000 Hz): " + juce::String(rate);
    return {};
}

juce::String ImpulseResponseReader::channelCountError(juce::int64 channels)
{
    if (channels < 1 || channels > 2)
        return "Impulse response must have 1 or 2 channels, not " + juce::String(channels);
    return {};
}

ImpulseResponseReader::Result ImpulseResponseReader::readBytes(const std::string& bytes, const juce::String& path)
{
    Result result;

    // The framework's readers parse every metadata chunk they know, trusting its sizes (a length
    // past the file's end loops for ever; one of 2 GiB is allocated), and divide by header fields
    // unchecked: they only ever see a copy rebuilt from checked format and sample chunks.
    AudioContainerSanitiser::Result container;
    try
    {
        container = AudioContainerSanitiser::sanitise(bytes);
    }
    catch (const std::bad_alloc&)
    {
        result.error = "Not enough memory for the impulse response";
        return result;
    }
    if (!container.ok())
    {
        result.error = container.error;
        return result;
    }

    const auto& source = container.container == AudioContainerSanitiser::Container::flac ? bytes : container.bytes;
    auto stream = std::make_unique<juce::MemoryInputStream>(source.data(), source.size(), false);
    std::unique_ptr<juce::AudioFormat> format;
    switch (container.container)
    {
    case AudioContainerSanitiser::Container::wav:
        format = std::make_unique<juce::WavAudioFormat>();
        break;
    case AudioContainerSanitiser::Container::aiff:
        format = std::make_unique<juce::AiffAudioFormat>();
        break;
    case AudioContainerSanitiser::Container::flac:
        format = std::make_unique<juce::FlacAudioFormat>();
        break;
    }
    const std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream.release(), true));

    if (reader == nullptr)
    {
        result.error = "Impulse response format not recognised: " + QuotedText::path(path);
        return result;
    }

    // The header is outside input: its rate, channel count and length are checked before any
    // of them sizes an allocation (a header can claim billions of samples).
    const auto rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    // WAV and AIFF keep the count in 16 bits, which the framework's readers widen with its sign
    // (65535 arrives as 4294967295); the header's own figure is what the player should be told.
    auto channels = (juce::int64) reader->numChannels;
    if (channels > 0xffff)
        channels &= 0xffff;

    if (result.error = sampleRateError(rate); result.error.isNotEmpty())
        return result;
    if (result.error = channelCountError(channels); result.error.isNotEmpty())
        return result;
    if (length < 1)
        result.error = "Impulse response is empty";
    else if ((double) length > maxSeconds * rate)
        result.error = "Impulse response is longer than 10 seconds";

    if (result.error.isNotEmpty())
        return result;

    try
    {
        result.buffer.setSize((int) channels, (int) length);
    }
    catch (const std::bad_alloc&)
    {
        result.error = "Not enough memory for the impulse response";
        return result;
    }

    if (!reader->read(result.buffer.getArrayOfWritePointers(), (int) channels, 0, (int) length))
    {
        result.error = "Impulse response could not be read";
        result.buffer = {};
        return result;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = result.buffer.getReadPointer(ch);
        for (int i = 0; i < (int) length; ++i)
            if (!std::isfinite(x[i]))
            {
                result.error = "Impulse response holds non-finite samples";
                result.buffer = {};
                return result;
            }
    }

    result.sampleRate = rate;
    return result;
}

int ImpulseResponseReader::leadingSilence(const juce::AudioBuffer<float>& buffer) noexcept
{
    // The convolution's own trimming rule: a sample counts from -80 dB up, in any channel.
    const auto threshold = juce::Decibels::decibelsToGain(-80.0f);
    auto first = buffer.getNumSamples();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer(ch);
        for (int i = 0; i < first; ++i)
            if (std::abs(x[i]) >= threshold)
            {
                first = i;
                break;
            }
    }

    return first == buffer.getNumSamples() ? 0 : first;
}

bool ImpulseResponseReader::readImpulseResponseMono(const juce::File& file, std::vector<float>& samples,
                                                    double& sampleRate)
{
    const auto result = read(file.getFullPathName());
    if (!result.ok())
        return false;

    // Measured as the convolution will run it: from its first sample above the trim threshold.
    const auto& buffer = result.buffer;
    const auto offset = leadingSilence(buffer);
    const auto count = juce::jmin(buffer.getNumSamples() - offset, alignWindow);
    const auto channels = buffer.getNumChannels();

    samples.assign((size_t) count, 0.0f);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = buffer.getReadPointer(ch, offset);
        for (int i = 0; i < count; ++i)
            samples[(size_t) i] += x[i];
    }
    for (auto& x : samples)
        x /= (float) channels;

    sampleRate = result.sampleRate;
    return true;
}

void ImpulseResponseReader::resampleTo48k(std::vector<float>& samples, double sampleRate)
{
    if (std::abs(sampleRate - 48000.0) < 0.1 || samples.empty())
        return;

    const auto size = (int) samples.size();
    const auto n = juce::jmin((int) ((double) size * 48000.0 / sampleRate), alignWindow);
    std::vector<float> out((size_t) juce::jmax(0, n));

    for (int i = 0; i < n; ++i)
    {
        const auto position = (double) i * sampleRate / 48000.0;
        const auto j = (int) std::floor(position);
        const auto f = (float) (position - j);
        out[(size_t) i] =
            (1.0f - f) * samples[(size_t) juce::jmin(j, size - 1)] + f * samples[(size_t) juce::jmin(j + 1, size - 1)];
    }

    samples = std::move(out);
}
