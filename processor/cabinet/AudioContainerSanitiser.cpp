#include "processor/cabinet/AudioContainerSanitiser.h"

#include "processor/cabinet/ImpulseResponseReader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using Result = AudioContainerSanitiser::Result;
using Container = AudioContainerSanitiser::Container;

Result refuse(Container container, const juce::String& why)
{
    Result result;
    result.container = container;
    result.error = why;
    return result;
}

std::uint8_t byteAt(const std::string& s, std::uint64_t p)
{
    return (std::uint8_t) s[(size_t) p];
}

std::uint16_t le16(const std::string& s, std::uint64_t p)
{
    return (std::uint16_t)(byteAt(s, p) | (byteAt(s, p + 1) << 8));
}

std::uint32_t le32(const std::string& s, std::uint64_t p)
{
    return (std::uint32_t) le16(s, p) | ((std::uint32_t) le16(s, p + 2) << 16);
}

std::uint64_t le64(const std::string& s, std::uint64_t p)
{
    return (std::uint64_t) le32(s, p) | ((std::uint64_t) le32(s, p + 4) << 32);
}

std::uint16_t be16(const std::string& s, std::uint64_t p)
{
    return (std::uint16_t)((byteAt(s, p) << 8) | byteAt(s, p + 1));
}

std::uint32_t be32(const std::string& s, std::uint64_t p)
{
    return ((std::uint32_t) be16(s, p) << 16) | be16(s, p + 2);
}

std::uint64_t be64(const std::string& s, std::uint64_t p)
{
    return ((std::uint64_t) be32(s, p) << 32) | be32(s, p + 4);
}

bool idAt(const std::string& s, std::uint64_t p, const char* id)
{
    return p + 4 <= s.size() && std::memcmp(s.data() + p, id, 4) == 0;
}

// A chunk id as text for a message: anything but printable ASCII shows as '?'.
juce::String idText(const std::string& s, std::uint64_t p)
{
    juce::String text;
    for (std::uint64_t i = p; i < p + 4; ++i)
        text << juce::String::charToString(byteAt(s, i) >= 0x20 && byteAt(s, i) < 0x7f ? (char) byteAt(s, i) : '?');
    return text;
}

void putLe16(std::string& out, std::uint32_t v)
{
    out.push_back((char) (v & 0xff));
    out.push_back((char) ((v >> 8) & 0xff));
}

void putLe32(std::string& out, std::uint32_t v)
{
    putLe16(out, v & 0xffff);
    putLe16(out, v >> 16);
}

void putBe16(std::string& out, std::uint32_t v)
{
    out.push_back((char) ((v >> 8) & 0xff));
    out.push_back((char) (v & 0xff));
}

void putBe32(std::string& out, std::uint32_t v)
{
    putBe16(out, v >> 16);
    putBe16(out, v & 0xffff);
}

// Converting a double outside float's range is undefined; such a sample becomes infinite, which
// the reader then refuses as non-finite.
float narrow(double x)
{
    if (std::isnan(x))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::abs(x) > (double) std::numeric_limits<float>::max())
        return x > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float) x;
}

std::uint32_t floatBits(double x)
{
    const auto f = narrow(x);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

double doubleFromBits(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

struct Span
{
    std::uint64_t start = 0, size = 0;
    bool found = false;
};

// 24-bit samples in 4-byte blocks, as plain PCM with a block size of 4 per channel says them:
// ALSA's arecord puts each in the low three bytes with the sign extended (or the top byte zero),
// others in the high three. In the low layout every top byte is 0x00 or 0xff; a response written
// high-justified has samples louder than -42 dBFS, whose top bytes are neither.
bool samplesInLowBytes(const std::string& file, std::uint64_t start, std::uint64_t samples)
{
    for (std::uint64_t i = 0; i < samples; ++i)
    {
        const auto top = byteAt(file, start + i * 4 + 3);
        if (top != 0x00 && top != 0xff)
            return false;
    }
    return true;
}

Result sanitiseWav(const std::string& file)
{
    const std::uint64_t size = file.size();
    const bool rf64 = idAt(file, 0, "RF64");
    // libsndfile's writer puts a RIFF size of 8 and an empty data chunk before any sample; a file
    // it never closed holds its samples after that data chunk, to the end.
    const bool neverClosed = !rf64 && le32(file, 4) == 8;
    std::uint64_t pos = 12;
    std::uint64_t ds64DataSize = 0;

    if (rf64)
    {
        // RF64 keeps its true sizes in a ds64 chunk that must come first.
        if (size < 20 || !idAt(file, 12, "ds64"))
            return refuse(Container::wav, "Impulse response RF64 file has no ds64 chunk");
        const std::uint64_t length = le32(file, 16);
        if (length < 28 || length > size - 20)
            return refuse(Container::wav, "Impulse response RF64 ds64 chunk is damaged");
        ds64DataSize = le64(file, 28);
        pos = 20 + length + (length & 1);
    }

    Span format, data;

    // To the file's end, whatever the RIFF (or ds64) size says, as libsndfile walks: writers leave
    // it unfilled (0, 8, 36) or wrong, or bytes follow it, and a walk stopped there would cut the
    // samples to what lies before it, or miss them.
    const auto limit = size;
    while (pos + 8 <= limit)
    {
        const std::uint64_t declaredLength = le32(file, pos + 4);
        const auto body = pos + 8;
        const auto left = limit - body;
        auto length = declaredLength;

        if (idAt(file, pos, "data"))
        {
            if (rf64 && declaredLength == 0xffffffff)
                length = ds64DataSize;
            if (neverClosed && declaredLength == 0)
                length = left;
            if (!data.found)
                data = {body, std::min(length, left), true};
            if (length > left)
                break;
        }
        else if (idAt(file, pos, "fmt "))
        {
            // Past the end after the real one was found: bytes after the container that happen to
            // read as a chunk id, as libsndfile skips them.
            if (length > left && format.found)
                break;
            if (length > left)
                return refuse(Container::wav, "Impulse response WAV format chunk runs past the end of the file");
            if (!format.found)
                format = {body, length, true};
        }
        else if (length > left)
            break;

        pos = body + length + (length & 1);
    }

    if (!format.found)
        return refuse(Container::wav, "Impulse response WAV file has no format chunk");
    if (format.size < 16)
        return refuse(Container::wav, "Impulse response WAV format chunk is too short");

    const auto f = format.start;
    const std::uint32_t formatTag = le16(file, f);
    auto tag = formatTag;
    const auto channels = le16(file, f + 2);
    const auto rate = le32(file, f + 4);
    const auto blockAlign = le16(file, f + 12);
    const auto bits = le16(file, f + 14);

    if (auto why = ImpulseResponseReader::channelCountError(channels); why.isNotEmpty())
        return refuse(Container::wav, why);
    if (auto why = ImpulseResponseReader::sampleRateError(rate); why.isNotEmpty())
        return refuse(Container::wav, why);

    if (tag == 0xfffe)
    {
        static constexpr std::uint8_t guidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                      0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        if (format.size < 40 || le16(file, f + 16) < 22)
            return refuse(Container::wav, "Impulse response WAV extensible format chunk is too short");
        if (std::memcmp(file.data() + f + 28, guidTail, sizeof(guidTail)) != 0)
            return refuse(Container::wav, "Impulse response WAV sub-format is neither PCM nor float");
        if (le16(file, f + 18) > bits)
            return refuse(Container::wav, "Impulse response WAV valid bits exceed the sample size");
        tag = le32(file, f + 24);
    }

    // Integer samples fill whole bytes: a bits field between byte multiples (20, 12) gives the
    // valid bits of a sample that takes the next whole byte count, and libsndfile reads that
    // sample whole, as one of its byte width (the framework's reader would split the data into
    // samples of bits / 8 bytes instead).
    const bool integer = tag == 1 && bits >= 1 && bits <= 32;
    const bool floating = tag == 3 && (bits == 32 || bits == 64);
    if (!integer && !floating)
        return refuse(Container::wav, "Impulse response WAV samples are neither 1 to 32-bit integers nor 32 or "
                                      "64-bit floats (format " +
                                          juce::String(tag) + ", " + juce::String(bits) + " bits)");

    // The byte rate and block size only restate the rate, channels and sample size, and writers
    // get them wrong (0, a rate of another format, off by one): a frame is channels x bytes per
    // sample, as libsndfile, the framework's reader and Python's wave take it. The one exception
    // is libsndfile's too: 24-bit plain PCM whose block size gives each sample 4 bytes.
    const std::uint32_t bytesPerSample = (bits + 7u) / 8u;
    const bool fourByteBlocks = formatTag == 1 && bits == 24 && blockAlign == channels * 4u;
    const std::uint32_t storedBytesPerSample = fourByteBlocks ? 4u : bytesPerSample;
    if (!data.found)
        return refuse(Container::wav, "Impulse response WAV file has no sample data");

    const auto frames = data.size / (channels * storedBytesPerSample);
    const std::uint32_t outBytesPerSample = bits == 64 ? 4u : bytesPerSample;
    const std::uint32_t outBlockAlign = channels * outBytesPerSample;
    const auto dataBytes = (std::uint32_t)(frames * outBlockAlign);

    Result result;
    result.container = Container::wav;
    result.bytes.reserve(44 + (size_t) dataBytes + 1);
    auto& out = result.bytes;
    out.append("RIFF");
    putLe32(out, 36 + dataBytes + (dataBytes & 1));
    out.append("WAVEfmt ");
    putLe32(out, 16);
    putLe16(out, floating ? 3 : 1);
    putLe16(out, channels);
    putLe32(out, rate);
    putLe32(out, rate * outBlockAlign);
    putLe16(out, outBlockAlign);
    putLe16(out, outBytesPerSample * 8);
    out.append("data");
    putLe32(out, dataBytes);
    if (bits == 64)
        for (std::uint64_t i = 0; i < frames * channels; ++i)
            putLe32(out, floatBits(doubleFromBits(le64(file, data.start + i * 8))));
    else if (fourByteBlocks)
    {
        const std::uint64_t skip = samplesInLowBytes(file, data.start, frames * channels) ? 0 : 1;
        for (std::uint64_t i = 0; i < frames * channels; ++i)
            out.append(file, (size_t) (data.start + i * 4 + skip), 3);
    }
    else
        out.append(file, (size_t) data.start, dataBytes);
    if (dataBytes & 1)
        out.push_back(0);
    return result;
}

Result sanitiseAiff(const std::string& file)
{
    const std::uint64_t size = file.size();
    const bool aifc = idAt(file, 8, "AIFC");
    std::uint64_t pos = 12;
    Span common, sound;

    // To the file's end, whatever the FORM size says (as for WAV).
    const auto limit = size;
    while (pos + 8 <= limit)
    {
        std::uint64_t length = be32(file, pos + 4);
        const auto body = pos + 8;
        const auto left = limit - body;

        if (idAt(file, pos, "SSND"))
        {
            // Too short for its own offset and block size fields: a writer that never filled it
            // in; libsndfile takes the samples to the file's end.
            if (length < 8)
                length = left;
            if (!sound.found)
                sound = {body, std::min(length, left), true};
            if (length > left)
                break;
        }
        else if (idAt(file, pos, "COMM"))
        {
            if (length > left && common.found)
                break; // as for WAV
            if (length > left)
                return refuse(Container::aiff, "Impulse response AIFF COMM chunk runs past the end of the file");
            if (!common.found)
                common = {body, length, true};
        }
        else if (length > left)
            break;

        pos = body + length + (length & 1);
    }

    if (!common.found)
        return refuse(Container::aiff, "Impulse response AIFF file has no COMM chunk");
    if (common.size < (aifc ? 22u : 18u))
        return refuse(Container::aiff, "Impulse response AIFF COMM chunk is too short");

    const auto c = common.start;
    const auto channels = be16(file, c);
    const auto bits = be16(file, c + 6);

    if (auto why = ImpulseResponseReader::channelCountError(channels); why.isNotEmpty())
        return refuse(Container::aiff, why);

    // 80-bit extended: sign, 15-bit exponent (bias 16383), 64-bit mantissa with its integer bit.
    const auto signAndExponent = be16(file, c + 8);
    const auto mantissa = be64(file, c + 10);
    const int exponent = signAndExponent & 0x7fff;
    const double rate = (signAndExponent & 0x8000) != 0 || exponent == 0 || exponent == 0x7fff
                            ? 0.0
                            : std::ldexp((double) mantissa, exponent - 16383 - 63);
    if (auto why = ImpulseResponseReader::sampleRateError(rate); why.isNotEmpty())
        return refuse(Container::aiff, why);
    // The framework's AIFF reader takes no exponent under 2^1 (it would give no rate at all).
    if (exponent < 16384)
        return refuse(Container::aiff, "Impulse response sample rate is below 2 Hz");

    juce::String compression = "NONE";
    if (aifc)
        compression = idText(file, c + 18);

    bool littleEndian = false, floating = false;
    std::uint32_t storedBytes = 0;
    if (compression == "NONE" || compression == "twos" || compression == "sowt")
    {
        if (bits < 1 || bits > 32)
            return refuse(Container::aiff,
                          "Impulse response AIFF samples of " + juce::String(bits) + " bits are not read (1 to 32)");
        littleEndian = compression == "sowt";
        storedBytes = (bits + 7u) / 8u;
    }
    else if ((compression == "fl32" || compression == "FL32") && bits == 32)
        floating = true, storedBytes = 4;
    else if ((compression == "fl64" || compression == "FL64") && bits == 64)
        floating = true, storedBytes = 8;
    else
        return refuse(Container::aiff, "Impulse response AIFC compression '" + compression + "' with " +
                                           juce::String(bits) + " bits is not read");

    if (!sound.found)
        return refuse(Container::aiff, "Impulse response AIFF file has no sample data");
    if (sound.size < 8)
        return refuse(Container::aiff, "Impulse response AIFF SSND chunk is too short");
    const std::uint64_t offset = be32(file, sound.start);
    if (offset > sound.size - 8)
        return refuse(Container::aiff, "Impulse response AIFF sample data offset runs past its chunk");

    const std::uint64_t frameBytes = channels * storedBytes;
    const auto dataStart = sound.start + 8 + offset;
    // Every whole frame SSND holds, even past COMM's frame count (a count written before the
    // samples, or never): libsndfile, sox and Python's aifc read them all.
    const auto frames = (sound.size - 8 - offset) / frameBytes;
    const std::uint32_t outBytes = storedBytes == 8 ? 4u : storedBytes;
    const auto dataBytes = (std::uint32_t)(frames * channels * outBytes);

    Result result;
    result.container = Container::aiff;
    result.bytes.reserve(64 + (size_t) dataBytes);
    auto& out = result.bytes;
    out.append("FORM");
    putBe32(out, 4 + (8 + 24) + (8 + 8 + dataBytes + (dataBytes & 1)));
    out.append("AIFCCOMM");
    putBe32(out, 24);
    putBe16(out, channels);
    putBe32(out, (std::uint32_t) frames);
    putBe16(out, outBytes * 8);
    out.append(file, (size_t) c + 8, 10);
    out.append(floating ? "fl32" : (littleEndian ? "sowt" : "NONE"));
    out.append(2, '\0'); // empty compression name, padded
    out.append("SSND");
    putBe32(out, 8 + dataBytes);
    putBe32(out, 0);
    putBe32(out, 0);
    if (storedBytes == 8)
        for (std::uint64_t i = 0; i < frames * channels; ++i)
            putBe32(out, floatBits(doubleFromBits(be64(file, dataStart + i * 8))));
    else
        out.append(file, (size_t) dataStart, dataBytes);
    if (dataBytes & 1)
        out.push_back(0);
    return result;
}
} // namespace

AudioContainerSanitiser::Result AudioContainerSanitiser::sanitise(const std::string& file)
{
    // The copy's sizes are 32-bit fields.
    if (file.size() > (size_t) ImpulseResponseReader::maxFileBytes)
        return refuse(Container::wav, "Impulse response file is larger than " +
                                          juce::String(ImpulseResponseReader::maxFileBytes) + " bytes");
    if (idAt(file, 0, "fLaC"))
    {
        Result result;
        result.container = Container::flac;
        return result;
    }
    if (idAt(file, 0, "OggS"))
        return refuse(Container::flac, "Impulse response is an Ogg file, which is not read: Ogg Vorbis is lossy "
                                       "(use WAV, AIFF or FLAC)");
    if (file.size() >= 12 && (idAt(file, 0, "RIFF") || idAt(file, 0, "RF64")) && idAt(file, 8, "WAVE"))
        return sanitiseWav(file);
    if (file.size() >= 12 && idAt(file, 0, "FORM") && (idAt(file, 8, "AIFF") || idAt(file, 8, "AIFC")))
        return sanitiseAiff(file);
    return refuse(Container::wav, "Impulse response format not recognised");
}
