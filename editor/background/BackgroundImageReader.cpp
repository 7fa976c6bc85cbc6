#include "editor/background/BackgroundImageReader.h"

#include "editor/background/BitmapDecoder.h"
#include "editor/background/SvgRenderProcess.h"
#include "processor/files/RegularFileReader.h"

#include <algorithm>
#include <cstring>

namespace BackgroundImageReader
{
namespace
{
bool readExactly(juce::InputStream& in, void* dest, int bytes)
{
    return in.read(dest, bytes) == bytes;
}

int bigEndian16(const juce::uint8* p)
{
    return (p[0] << 8) | p[1];
}

int littleEndian16(const juce::uint8* p)
{
    return p[0] | (p[1] << 8);
}

std::optional<juce::Point<int>> pngDimensions(juce::InputStream& in)
{
    // Signature (8), IHDR length (4) and type (4), then width and height, 32-bit big-endian.
    juce::uint8 header[24];
    if (!readExactly(in, header, 24) || std::memcmp(header + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const auto be32 = [](const juce::uint8* p)
    { return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | p[3]; };
    const auto width = be32(header + 16);
    const auto height = be32(header + 20);
    if (width > 0x7fffffff || height > 0x7fffffff)
        return std::nullopt;
    return juce::Point<int>(static_cast<int>(width), static_cast<int>(height));
}

// The code of the next marker, past what the decoder passes over before one: stray bytes that
// cameras and tools leave between segments, fill bytes (0xff) and stuffed zeros (0xff 0x00).
std::optional<juce::uint8> nextJpegMarker(juce::InputStream& in)
{
    juce::uint8 byte = 0;
    for (;;)
    {
        do
            if (!readExactly(in, &byte, 1))
                return std::nullopt;
        while (byte != 0xff);
        do
            if (!readExactly(in, &byte, 1))
                return std::nullopt;
        while (byte == 0xff);
        if (byte != 0)
            return byte;
    }
}

std::optional<juce::Point<int>> jpegDimensions(juce::InputStream& in)
{
    in.skipNextBytes(2); // SOI
    for (;;)
    {
        const auto next = nextJpegMarker(in);
        if (!next.has_value())
            return std::nullopt;
        const auto marker = *next;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue; // markers without a segment
        if (marker == 0xd9 || marker == 0xda)
            return std::nullopt; // image data or end before any frame header
        // A length below 2 (it counts its own two bytes), as in a comment of length 0, leaves
        // nothing more to pass over: libjpeg reads on right after it, and what the segment meant
        // to hold becomes stray bytes before the next marker. The size read here is the one it reads.
        juce::uint8 length[2];
        if (!readExactly(in, length, 2))
            return std::nullopt;
        const bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            juce::uint8 frame[5]; // precision, height, width
            if (!readExactly(in, frame, 5))
                return std::nullopt;
            return juce::Point<int>(bigEndian16(frame + 3), bigEndian16(frame + 1));
        }
        in.skipNextBytes(std::max(bigEndian16(length) - 2, 0));
        if (in.isExhausted())
            return std::nullopt;
    }
}

bool skipGifSubBlocks(juce::InputStream& in)
{
    for (;;)
    {
        juce::uint8 size = 0;
        if (!readExactly(in, &size, 1))
            return false;
        if (size == 0)
            return true;
        in.skipNextBytes(size);
    }
}

std::optional<juce::Point<int>> gifDimensions(juce::InputStream& in)
{
    juce::uint8 header[13];
    if (!readExactly(in, header, 13))
        return std::nullopt;
    if ((header[10] & 0x80) != 0)
        in.skipNextBytes(3 << ((header[10] & 7) + 1));
    // The decoder allocates the first frame's own size, not the screen size: find its descriptor.
    for (;;)
    {
        juce::uint8 introducer = 0;
        if (!readExactly(in, &introducer, 1))
            return std::nullopt;
        if (introducer == 0x21)
        {
            in.skipNextBytes(1); // extension label
            if (!skipGifSubBlocks(in))
                return std::nullopt;
        }
        else if (introducer == 0x2c)
        {
            juce::uint8 descriptor[8];
            if (!readExactly(in, descriptor, 8))
                return std::nullopt;
            const int width = littleEndian16(descriptor + 4);
            const int height = littleEndian16(descriptor + 6);
            return juce::Point<int>(std::max(width, littleEndian16(header + 6)),
                                    std::max(height, littleEndian16(header + 8)));
        }
        else
        {
            return std::nullopt;
        }
    }
}

bool withinCap(juce::Point<int> size)
{
    return size.x > 0 && size.y > 0 && size.x <= maxSide && size.y <= maxSide;
}

// Bytes in memory that end early once the caller's question says stop, asked before a read
// whenever 64 KiB more have been passed: reading the size takes stray bytes before a JPEG's
// frame, or a GIF's sub-blocks, one at a time, and a crafted file holds tens of megabytes of them.
class AskingMemoryStream final : public juce::InputStream
{
public:
    AskingMemoryStream(const void* d, size_t n, const std::function<bool()>& keep)
        : data(static_cast<const juce::uint8*>(d)), size(n), keepDecoding(keep)
    {
    }

    bool stopped() const noexcept { return stop; }

    juce::int64 getTotalLength() override { return static_cast<juce::int64>(size); }
    bool isExhausted() override { return stop || position >= size; }
    juce::int64 getPosition() override { return static_cast<juce::int64>(position); }
    bool setPosition(juce::int64 to) override
    {
        position = static_cast<size_t>(juce::jlimit<juce::int64>(0, static_cast<juce::int64>(size), to));
        return true;
    }
    int read(void* dest, int bytes) override
    {
        if (position >= nextQuestion && !stop && keepDecoding != nullptr)
        {
            nextQuestion = position + 65536;
            stop = !keepDecoding();
        }
        if (stop || bytes <= 0)
            return 0;
        const auto n = std::min(static_cast<size_t>(bytes), size - std::min(position, size));
        std::memcpy(dest, data + position, n);
        position += n;
        return static_cast<int>(n);
    }

private:
    const juce::uint8* data;
    size_t size;
    const std::function<bool()>& keepDecoding;
    size_t position = 0, nextQuestion = 0;
    bool stop = false;
};
} // namespace

std::optional<juce::Point<int>> readDimensions(juce::InputStream& in)
{
    const auto start = in.getPosition();
    juce::uint8 magic[6] = {};
    const int got = in.read(magic, 6);
    in.setPosition(start);
    if (got >= 4 && magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        return pngDimensions(in);
    if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff)
        return jpegDimensions(in);
    if (got == 6 && std::memcmp(magic, "GIF8", 4) == 0)
        return gifDimensions(in);
    return std::nullopt;
}

juce::Image load(const juce::File& file, const SvgBackgroundReader::View& view, const StopSignal* stop)
{
    const bool svg = file.hasFileExtension("svg");
    const auto keepReading = [stop] { return stop == nullptr || !stop->raised(); };
    // One open of the path, its handle checked: a FIFO or device swapped in after any earlier
    // check of the path would otherwise block the loading thread for good.
    const auto read = RegularFileReader::read(file.getFullPathName(), svg ? maxSvgBytes : maxBitmapBytes, keepReading);
    if (!read.ok())
        return {};
    if (svg)
    {
        auto drawn =
            SvgRenderProcess().draw(read.bytes.data(), read.bytes.size(), view, SvgRenderProcess::limits, stop);
        // The label names the file either way; why it was refused goes to the log.
        if (!drawn.image.isValid() && keepReading())
            juce::Logger::writeToLog("Background picture " + file.getFileName() + " refused: " + drawn.why);
        return drawn.image;
    }
    return decodeBitmap(read.bytes.data(), read.bytes.size(), keepReading);
}

juce::Image decodeBitmap(const void* data, size_t size, const std::function<bool()>& keepDecoding)
{
    AskingMemoryStream in(data, size, keepDecoding);
    const auto dimensions = readDimensions(in);
    if (in.stopped() || !dimensions.has_value() || !withinCap(*dimensions))
        return {};
    return BitmapDecoder::decode(data, size, maxSide, keepDecoding);
}
} // namespace BackgroundImageReader
