// Background bitmaps from hostile files: damaged PNG, JPEG and GIF files (built here) are refused
// or drawn within the size cap at once, valid ones decode to their pixels, and seeded mutations
// of small valid files never crash, hang or exceed the cap.
#include "JpegTestFiles.h"
#include "PngCrc.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "editor/background/BackgroundImageReader.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/processor/cabinet/ReadWatchdog.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace
{
using Bytes = std::vector<juce::uint8>;

// Runs `work` on its own thread; a hang fails the test and ends the run, which could not go on
// with a thread stuck inside the decoder.
template <typename Result>
Result withinWatchdog(const std::string& what, std::function<Result()> work,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000))
{
    auto future = std::async(std::launch::async, std::move(work));
    if (future.wait_for(limit) != std::future_status::ready)
    {
        std::cerr << "watchdog: " << what << " did not return within " << limit.count() << " ms" << std::endl;
        ADD_FAILURE() << what << " hangs";
        std::_Exit(1);
    }
    return future.get();
}

// The process's peak resident memory in MiB (Linux; 0 elsewhere). A decode that allocates and
// touches far more than its picture's worth raises it.
long peakResidentMiB()
{
#if JUCE_LINUX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
#else
    return 0;
#endif
}

// Room for one picture at the size cap (256 MiB) and the decoder's work beside it.
constexpr long decodeMemoryMiB = 512;

juce::Image decodeWithWatchdog(const std::string& what, const Bytes& bytes)
{
    return withinWatchdog<juce::Image>(what, [&bytes]
                                       { return BackgroundImageReader::decodeBitmap(bytes.data(), bytes.size()); });
}

void append(Bytes& out, std::initializer_list<int> values)
{
    for (const int v : values)
        out.push_back(static_cast<juce::uint8>(v));
}

void appendBigEndian32(Bytes& out, juce::uint32 v)
{
    append(out, {int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
}

void appendLittleEndian16(Bytes& out, int v)
{
    append(out, {v & 0xff, (v >> 8) & 0xff});
}

Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// ---- PNG files written from their parts ----

using pngtest::crc32;

void appendChunk(Bytes& png, const char* type, const Bytes& body, juce::uint32 claimedLength = 0xffffffffu)
{
    appendBigEndian32(png, claimedLength != 0xffffffffu ? claimedLength : static_cast<juce::uint32>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian32(png, crc32(typed.data(), typed.size()));
}

struct PngPicture
{
    const char* name;
    int colourType; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth;   // 8 or 16
    bool interlaced;
    int width, height;
    // 16-bit files: false, each sample holds its 8-bit value in both bytes, so every reader shows
    // that value; true, its low byte varies on its own, so the nearest 8-bit level differs from
    // the high byte for many samples.
    bool ownLowBytes = false;

    int channels() const { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

    // An 8-bit sample of each channel (a palette index for colour type 3): the high byte of a
    // 16-bit one.
    int sample(int x, int y, int channel) const
    {
        if (colourType == 3)
            return (x + 3 * y) % 6;
        return (x * 37 + y * 91 + channel * 53 + 11) & 0xff;
    }

    int sample16(int x, int y, int channel) const
    {
        const int low = ownLowBytes ? (x * x + 7 * y * y + 13 * y + 101 * channel + 3) & 0xff : sample(x, y, channel);
        return (sample(x, y, channel) << 8) | low;
    }

    // The 8-bit level a sample shows: a 16-bit one rounded to the nearest.
    int level(int x, int y, int channel) const
    {
        return bitDepth == 16 ? (sample16(x, y, channel) * 255 + 32767) / 65535 : sample(x, y, channel);
    }

    static juce::Colour paletteColour(int index)
    {
        const juce::uint8 alphas[] = {255, 0, 128, 255, 40, 255};
        return juce::Colour::fromRGBA(static_cast<juce::uint8>(index * 40), static_cast<juce::uint8>(255 - index * 30),
                                      static_cast<juce::uint8>(index * 17 + 5), alphas[index]);
    }

    juce::Colour expected(int x, int y) const
    {
        const auto s = [&](int c) { return static_cast<juce::uint8>(level(x, y, c)); };
        switch (colourType)
        {
        case 0:
            return juce::Colour(s(0), s(0), s(0));
        case 2:
            return juce::Colour(s(0), s(1), s(2));
        case 3:
            return paletteColour(sample(x, y, 0));
        case 4:
            return juce::Colour::fromRGBA(s(0), s(0), s(0), s(1));
        default:
            return juce::Colour::fromRGBA(s(0), s(1), s(2), s(3));
        }
    }

    Bytes rowOf(int y, int x0, int dx) const
    {
        Bytes row{0}; // no filter
        for (int x = x0; x < width; x += dx)
            for (int c = 0; c < channels(); ++c)
                if (bitDepth == 16)
                    append(row, {sample16(x, y, c) >> 8, sample16(x, y, c) & 0xff});
                else
                    row.push_back(static_cast<juce::uint8>(sample(x, y, c)));
        return row;
    }

    Bytes file() const
    {
        Bytes png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        Bytes header;
        appendBigEndian32(header, static_cast<juce::uint32>(width));
        appendBigEndian32(header, static_cast<juce::uint32>(height));
        append(header, {bitDepth, colourType, 0, 0, interlaced ? 1 : 0});
        appendChunk(png, "IHDR", header);
        if (colourType == 3)
        {
            Bytes palette, alpha;
            for (int i = 0; i < 6; ++i)
            {
                const auto c = paletteColour(i);
                append(palette, {c.getRed(), c.getGreen(), c.getBlue()});
                alpha.push_back(c.getAlpha());
            }
            appendChunk(png, "PLTE", palette);
            appendChunk(png, "tRNS", alpha);
        }
        juce::MemoryOutputStream compressed;
        {
            juce::GZIPCompressorOutputStream deflate(compressed, 9);
            const auto write = [&](const Bytes& row) { deflate.write(row.data(), row.size()); };
            if (!interlaced)
                for (int y = 0; y < height; ++y)
                    write(rowOf(y, 0, 1));
            else
            {
                // The seven passes: first column, first row, column step, row step.
                const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
                for (const auto& p : passes)
                    if (p[0] < width)
                        for (int y = p[1]; y < height; y += p[3])
                            write(rowOf(y, p[0], p[2]));
            }
        }
        const auto* data = static_cast<const juce::uint8*>(compressed.getData());
        appendChunk(png, "IDAT", Bytes(data, data + compressed.getDataSize()));
        appendChunk(png, "IEND", {});
        return png;
    }
};

const PngPicture pngPictures[] = {
    {"grey", 0, 8, false, 13, 7},
    {"palette with transparency", 3, 8, false, 9, 5},
    {"rgba", 6, 8, false, 11, 6},
    {"16-bit rgb", 2, 16, false, 7, 9},
    {"16-bit grey and alpha", 4, 16, false, 6, 4},
    {"interlaced rgb", 2, 8, true, 19, 11},
    {"interlaced rgba", 6, 8, true, 3, 10},
};

// Drawn as every reader draws them, but not mutation seeds: the seeds stay as they were.
const PngPicture interlacedSixteenBitPngs[] = {
    {"interlaced 16-bit grey", 0, 16, true, 10, 9},
    {"interlaced 16-bit rgb", 2, 16, true, 9, 10},
    {"interlaced 16-bit grey and alpha", 4, 16, true, 11, 9},
    {"interlaced 16-bit rgba", 6, 16, true, 9, 11},
};

// A pixel as the picture stores it: premultiplied, opaque in an RGB picture. (getPixelAt gives
// it unpremultiplied, and premultiplying that again can be a level off.)
juce::PixelARGB storedPixel(const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data(image, x, y, 1, 1);
    if (image.getFormat() == juce::Image::ARGB)
        return *reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(0, 0));
    return image.getPixelAt(x, y).getPixelARGB();
}

int difference(juce::PixelARGB a, juce::PixelARGB b)
{
    return std::max({std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                     std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue())});
}

// Largest difference of any premultiplied channel between the picture and `expected`.
int largestDifference(const juce::Image& image, const std::function<juce::Colour(int, int)>& expected)
{
    int largest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            largest = std::max(largest, difference(storedPixel(image, x, y), expected(x, y).getPixelARGB()));
    return largest;
}

// The same between two pictures of the same size, both as stored.
int largestDifference(const juce::Image& image, const juce::Image& expected)
{
    int largest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            largest = std::max(largest, difference(storedPixel(image, x, y), storedPixel(expected, x, y)));
    return largest;
}

// ---- GIF files written from their parts ----

struct GifFrame
{
    int left = 0, top = 0, width = 4, height = 4;
    bool interlaced = false;
    int firstIndex = 0;    // pixel (x, y) has index (firstIndex + x + 2 y) % colours
    int pixelsStored = -1; // how many pixels the data holds: -1 all of them
    int codeSizeByte = -1; // the stored LZW minimum code size: -1 the right one
};

struct GifPicture
{
    int screenWidth = 4, screenHeight = 4;
    int colours = 4; // a power of two, at least 2
    int transparent = -1;
    bool colourTable = true; // false: no global table (and no frame has one of its own)
    std::vector<GifFrame> frames{GifFrame{}};

    static juce::Colour paletteColour(int index)
    {
        return juce::Colour(static_cast<juce::uint8>(index * 60 + 20), static_cast<juce::uint8>(200 - index * 50),
                            static_cast<juce::uint8>(index * 90 % 256));
    }

    static int indexAt(const GifFrame& frame, int x, int y, int colours)
    {
        return (frame.firstIndex + x + 2 * y) % colours;
    }

    Bytes file() const
    {
        Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
        appendLittleEndian16(gif, screenWidth);
        appendLittleEndian16(gif, screenHeight);
        int bits = 1;
        while ((1 << bits) < colours)
            ++bits;
        append(gif, {(colourTable ? 0x80 : 0) | 0x70 | (bits - 1), 0, 0});
        for (int i = 0; colourTable && i < (1 << bits); ++i)
        {
            const auto c = paletteColour(i);
            append(gif, {c.getRed(), c.getGreen(), c.getBlue()});
        }
        for (const auto& frame : frames)
        {
            if (transparent >= 0)
                append(gif, {0x21, 0xf9, 4, 1, 0, 0, transparent, 0});
            gif.push_back(0x2c);
            for (const int v : {frame.left, frame.top, frame.width, frame.height})
                appendLittleEndian16(gif, v);
            gif.push_back(frame.interlaced ? 0x40 : 0);
            std::vector<int> rows;
            if (frame.interlaced)
            {
                const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < frame.height; y += steps[pass])
                        rows.push_back(y);
            }
            else
                for (int y = 0; y < frame.height; ++y)
                    rows.push_back(y);
            std::vector<int> indices;
            for (const int y : rows)
                for (int x = 0; x < frame.width; ++x)
                    indices.push_back(indexAt(frame, x, y, colours));
            if (frame.pixelsStored >= 0)
                indices.resize(static_cast<size_t>(frame.pixelsStored));
            appendLzw(gif, indices, std::max(2, bits), frame.codeSizeByte);
        }
        gif.push_back(0x3b);
        return gif;
    }

    // Codes of one pixel each, with a clear code before the table would need wider codes.
    static void appendLzw(Bytes& gif, const std::vector<int>& indices, int codeSize, int codeSizeByte)
    {
        gif.push_back(static_cast<juce::uint8>(codeSizeByte >= 0 ? codeSizeByte : codeSize));
        const int clear = 1 << codeSize, width = codeSize + 1;
        Bytes packed;
        juce::uint32 pending = 0;
        int pendingBits = 0;
        const auto put = [&](int code)
        {
            pending |= static_cast<juce::uint32>(code) << pendingBits;
            pendingBits += width;
            while (pendingBits >= 8)
            {
                packed.push_back(static_cast<juce::uint8>(pending & 0xff));
                pending >>= 8;
                pendingBits -= 8;
            }
        };
        put(clear);
        int sinceClear = 0;
        for (const int index : indices)
        {
            if (sinceClear == clear - 2)
            {
                put(clear);
                sinceClear = 0;
            }
            put(index);
            ++sinceClear;
        }
        put(clear + 1);
        if (pendingBits > 0)
            packed.push_back(static_cast<juce::uint8>(pending));
        for (size_t at = 0; at < packed.size(); at += 255)
        {
            const auto n = std::min<size_t>(255, packed.size() - at);
            gif.push_back(static_cast<juce::uint8>(n));
            gif.insert(gif.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                       packed.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        gif.push_back(0);
    }

    juce::Colour expected(int x, int y) const
    {
        const int index = indexAt(frames.front(), x, y, colours);
        if (index == transparent)
            return juce::Colours::transparentBlack;
        // Without a table each index shows as that grey level, as Pillow draws it.
        const auto grey = static_cast<juce::uint8>(index);
        return colourTable ? paletteColour(index) : juce::Colour(grey, grey, grey);
    }
};

GifPicture gifWith(std::function<void(GifPicture&)> change)
{
    GifPicture picture;
    change(picture);
    return picture;
}

// ---- JPEG files ----

using jpegtest::jpegColour;

juce::Image jpegSource(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, jpegColour(x, y));
    return image;
}

Bytes baselineJpeg(int width, int height)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality(0.95f);
    EXPECT_TRUE(format.writeImageToStream(jpegSource(width, height), out));
    const auto* data = static_cast<const juce::uint8*>(out.getData());
    return Bytes(data, data + out.getDataSize());
}

#if JUCE_LINUX
using jpegtest::libjpegFile;

// The picture's colours in four inks, stored as CMYK or YCCK, inverted (255 for no ink) as
// Photoshop writes them, with or without the Adobe segment that marks them so. Every colour is
// its inverted inks' round(C x K / 255): the black level is the brightest channel.
Bytes fourColourJpegFile(int width, int height, J_COLOR_SPACE stored, bool adobe)
{
    const auto configure = [&](jpeg_compress_struct& info)
    {
        jpeg_set_colorspace(&info, stored);
        info.write_Adobe_marker = adobe ? TRUE : FALSE;
    };
    const auto fill = [&](int y, JSAMPLE* row)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = jpegColour(x, y);
            const int black = std::max({c.getRed(), c.getGreen(), c.getBlue()});
            const auto ink = [&](int channel) { return black == 0 ? 0 : (channel * 255 + black / 2) / black; };
            const int inks[] = {ink(c.getRed()), ink(c.getGreen()), ink(c.getBlue()), black};
            for (int i = 0; i < 4; ++i)
                row[4 * x + i] = static_cast<JSAMPLE>(inks[i]);
        }
    };
    return jpegtest::libjpegCompress(width, height, 4, JCS_CMYK, configure, fill);
}

// libjpeg's own decode of a CMYK or YCCK file: four samples a pixel, row by row.
std::vector<JSAMPLE> libjpegCmykSamples(const Bytes& file)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> samples(static_cast<size_t>(info.output_width * info.output_height * 4));
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = samples.data() + static_cast<size_t>(info.output_scanline * info.output_width * 4);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return samples;
}
#endif

// Offset of the first marker `code` (after the start of image), or the file's size.
size_t markerOffset(const Bytes& jpeg, int code)
{
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == code)
            return i;
    return jpeg.size();
}

struct TempFile
{
    juce::File file;
    TempFile(const juce::String& extension, const Bytes& data) : file(juce::File::createTempFile(extension))
    {
        file.replaceWithData(data.data(), data.size());
    }
    ~TempFile() { file.deleteFile(); }
};

// ---- damaged files ----

struct DamagedFile
{
    std::string name;
    Bytes bytes;
    juce::Point<int> drawnSize; // (0, 0): must be refused; otherwise refused or drawn this size
};

Bytes pngCutInsideGamma()
{
    auto png = cut(PngPicture{"", 2, 8, false, 4, 4}.file(), 33); // signature and IHDR
    append(png, {0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 1});
    return png;
}

Bytes pngWithHugeText()
{
    const auto good = PngPicture{"", 2, 8, false, 4, 4}.file();
    auto png = cut(good, 33);
    appendChunk(png, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}, 0x7fffffffu);
    png.insert(png.end(), good.begin() + 33, good.end());
    return png;
}

Bytes gifFrameAfterEmptyControlBlock(int laterSide)
{
    // A control extension whose first sub-block has size 0 (its end), a 1 x 1 frame, a comment,
    // then a larger frame. A reader that takes the frame's introducer (44) for one more
    // sub-block's size skips the first frame and lands on the comment's end, then on the
    // larger frame.
    auto gif = gifWith([](GifPicture& p) { p.frames.clear(); }).file();
    gif.pop_back(); // trailer
    append(gif, {0x21, 0xf9, 0});
    const auto introducer = gif.size();
    append(gif, {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    GifPicture::appendLzw(gif, {1}, 2, -1);
    const auto comment = 0x2c - (gif.size() - introducer - 1) - 3;
    append(gif, {0x21, 0xfe, static_cast<int>(comment)});
    gif.insert(gif.end(), comment, 'c');
    gif.push_back(0);
    EXPECT_EQ(gif.size(), introducer + 1 + 0x2c + 1);
    append(gif, {0x2c, 0, 0, 0, 0});
    appendLittleEndian16(gif, laterSide);
    appendLittleEndian16(gif, laterSide);
    gif.push_back(0);
    GifPicture::appendLzw(gif, {0, 1, 2}, 2, -1);
    gif.push_back(0x3b);
    return gif;
}

std::vector<DamagedFile> damagedFiles()
{
    const auto png = PngPicture{"", 6, 8, false, 24, 16}.file();
    const auto jpeg = baselineJpeg(32, 24);
    const auto huffman = markerOffset(jpeg, 0xc4);
    const auto scan = markerOffset(jpeg, 0xda);
    auto scanGarbage = jpeg;
    for (size_t i = scan + 16; i < scanGarbage.size() - 2; i += 3)
        scanGarbage[i] = static_cast<juce::uint8>(i * 71);
    auto dhtClassWrong = jpeg;
    dhtClassWrong[huffman + 4] = 0x37;
    auto sofZeroComponents = jpeg;
    sofZeroComponents[markerOffset(jpeg, 0xc0) + 9] = 0;
    // A table segment whose length field says 0 is an error to libjpeg, unlike a comment of
    // length 0.
    auto dqtLengthZero = jpeg;
    dqtLengthZero[markerOffset(jpeg, 0xdb) + 2] = 0;
    dqtLengthZero[markerOffset(jpeg, 0xdb) + 3] = 0;

    std::vector<DamagedFile> files = {
        {"png cut 20 bytes short", cut(png, png.size() - 20), {}},
        {"png cut inside its pixel data", cut(png, png.size() / 2), {}},
        {"png cut inside a gamma chunk", pngCutInsideGamma(), {}},
        {"png text chunk claiming 2 GiB", pngWithHugeText(), {}},
        {"jpeg cut inside its huffman table", cut(jpeg, huffman + 9), {}},
        {"jpeg cut after its huffman tables", cut(jpeg, scan), {}},
        {"jpeg cut inside the scan", cut(jpeg, scan + (jpeg.size() - scan) / 2), {}},
        {"jpeg with garbage in the scan", scanGarbage, {32, 24}},
        {"jpeg huffman table of an unknown class", dhtClassWrong, {}},
        {"jpeg frame of no components", sofZeroComponents, {}},
        {"jpeg quantisation table of length 0", dqtLengthZero, {}},
        {"gif frame of width 0", gifWith([](GifPicture& p) { p.frames[0].width = 0; }).file(), {}},
        {"gif frame of height 0", gifWith([](GifPicture& p) { p.frames[0].height = 0; }).file(), {}},
        {"gif code size 12", gifWith([](GifPicture& p) { p.frames[0].codeSizeByte = 12; }).file(), {}},
        {"gif code size 13", gifWith([](GifPicture& p) { p.frames[0].codeSizeByte = 13; }).file(), {}},
        {"gif code size 255", gifWith([](GifPicture& p) { p.frames[0].codeSizeByte = 255; }).file(), {}},
        {"gif data ending early",
         gifWith(
             [](GifPicture& p)
             {
                 p.frames[0] = GifFrame{0, 0, 40, 40};
                 p.frames[0].pixelsStored = 5;
                 p.screenWidth = p.screenHeight = 40;
             })
             .file(),
         {}},
        {"gif cut inside its data",
         cut(gifWith(
                 [](GifPicture& p)
                 {
                     p.frames[0] = GifFrame{0, 0, 40, 40};
                     p.screenWidth = p.screenHeight = 40;
                 })
                 .file(),
             60),
         {}},
        {"gif empty control block, then a 65535 x 65535 frame", gifFrameAfterEmptyControlBlock(65535), {1, 1}},
        {"gif empty control block, then a 9000 x 9000 frame", gifFrameAfterEmptyControlBlock(9000), {1, 1}},
    };
    return files;
}

void PrintTo(const DamagedFile& file, std::ostream* out)
{
    *out << file.name;
}

class DamagedBitmap : public testing::TestWithParam<DamagedFile>
{
};
} // namespace

TEST_P(DamagedBitmap, IsRefusedOrDrawnWithinTheCapAtOnce)
{
    const auto& c = GetParam();
    const auto peakBefore = peakResidentMiB();
    const auto image = decodeWithWatchdog(c.name, c.bytes);
    EXPECT_LT(peakResidentMiB() - peakBefore, decodeMemoryMiB);
    if (c.drawnSize == juce::Point<int>())
    {
        EXPECT_FALSE(image.isValid());
    }
    else if (image.isValid())
    {
        EXPECT_EQ(juce::Point<int>(image.getWidth(), image.getHeight()), c.drawnSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedBitmap, testing::ValuesIn(damagedFiles()),
                         [](const testing::TestParamInfo<DamagedFile>& info)
                         {
                             std::string name;
                             for (const char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(BackgroundBitmap, PngDecodesToItsPixels)
{
    std::vector<PngPicture> pictures(std::begin(pngPictures), std::end(pngPictures));
    pictures.insert(pictures.end(), std::begin(interlacedSixteenBitPngs), std::end(interlacedSixteenBitPngs));
    for (const auto& picture : pictures)
    {
        TempFile file(".png", picture.file());
        const auto image = BackgroundImageReader::load(file.file);
        ASSERT_TRUE(image.isValid()) << picture.name;
        EXPECT_EQ(image.getWidth(), picture.width) << picture.name;
        EXPECT_EQ(image.getHeight(), picture.height) << picture.name;
        EXPECT_LE(largestDifference(image, [&](int x, int y) { return picture.expected(x, y); }), 1) << picture.name;
    }
}

#if JUCE_LINUX
// A 16-bit sample becomes the nearest 8-bit level, not its high byte (0x12ff shows as 0x13,
// 0xff00 as 0xfe), in every colour type, and an interlaced picture shows the same pixels as the
// same picture stored row by row.
TEST(BackgroundBitmap, SixteenBitPngSamplesAreRoundedToTheNearestLevel)
{
    const PngPicture pictures[] = {
        // Samples spread over every high byte with low bytes of all sizes.
        {"grey, one row", 0, 16, false, 509, 1, true}, {"grey", 0, 16, false, 21, 17, true},
        {"rgb", 2, 16, false, 21, 17, true},           {"grey and alpha", 4, 16, false, 21, 17, true},
        {"rgba", 6, 16, false, 21, 17, true},
    };
    for (const auto& plain : pictures)
        for (const bool interlaced : {false, true})
        {
            auto picture = plain;
            picture.interlaced = interlaced;
            const auto name = std::string(picture.name) + (interlaced ? ", interlaced" : "");
            const auto image = decodeWithWatchdog(name, picture.file());
            ASSERT_TRUE(image.isValid()) << name;
            ASSERT_EQ(image.getBounds(), juce::Rectangle<int>(picture.width, picture.height)) << name;
            EXPECT_EQ(largestDifference(image, [&](int x, int y) { return picture.expected(x, y); }), 0) << name;
            if (interlaced)
            {
                const auto rowByRow = decodeWithWatchdog(plain.name, plain.file());
                ASSERT_EQ(rowByRow.getBounds(), image.getBounds()) << name;
                EXPECT_EQ(largestDifference(image, rowByRow), 0) << name;
            }
            int samples = 0, notHighByte = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    for (int c = 0; c < picture.channels(); ++c, ++samples)
                        notHighByte += picture.level(x, y, c) != picture.sample(x, y, c) ? 1 : 0;
            EXPECT_GT(notHighByte, samples / 10) << name; // the two readings differ for these samples
        }
}
#endif

TEST(BackgroundBitmap, GifDecodesItsFirstFrame)
{
    struct Case
    {
        const char* name;
        GifPicture picture;
    };
    std::vector<Case> cases = {
        {"one frame", GifPicture{}},
        {"transparent colour", gifWith([](GifPicture& p) { p.transparent = 2; })},
        {"frame inside a larger screen",
         gifWith(
             [](GifPicture& p) {
                 p.frames[0] = GifFrame{3, 2, 5, 3}, p.screenWidth = 9, p.screenHeight = 6;
             })},
        {"interlaced", gifWith(
                           [](GifPicture& p) {
                               p.frames[0] = GifFrame{0, 0, 6, 11, true}, p.screenHeight = 11, p.screenWidth = 6;
                           })},
        {"256 colours",
         gifWith(
             [](GifPicture& p) {
                 p.colours = 256, p.frames[0] = GifFrame{0, 0, 50, 20}, p.screenWidth = 50, p.screenHeight = 20;
             })},
        {"several frames",
         gifWith(
             [](GifPicture& p) {
                 p.frames = {GifFrame{0, 0, 4, 4}, GifFrame{0, 0, 4, 4, false, 3}, GifFrame{1, 1, 2, 2}};
             })},
    };
#if JUCE_LINUX
    // Windows draws these as its Imaging Component does.
    cases.push_back({"no colour table", gifWith([](GifPicture& p) { p.colourTable = false; })});
    cases.push_back({"no colour table, 256 levels and a transparent one",
                     gifWith(
                         [](GifPicture& p)
                         {
                             p.colourTable = false, p.colours = 256, p.transparent = 7;
                             p.frames[0] = GifFrame{0, 0, 50, 20}, p.screenWidth = 50, p.screenHeight = 20;
                         })});
#endif
    for (const auto& c : cases)
    {
        TempFile file(".gif", c.picture.file());
        const auto image = BackgroundImageReader::load(file.file);
        ASSERT_TRUE(image.isValid()) << c.name;
        const auto& frame = c.picture.frames.front();
        EXPECT_EQ(image.getWidth(), frame.width) << c.name;
        EXPECT_EQ(image.getHeight(), frame.height) << c.name;
        EXPECT_EQ(largestDifference(image, [&](int x, int y) { return c.picture.expected(x, y); }), 0) << c.name;
    }
}

TEST(BackgroundBitmap, GifFramesOutsideTheirScreenAreRefused)
{
    const GifPicture cases[] = {
        gifWith([](GifPicture& p) { p.frames[0].left = 1; }),
        gifWith([](GifPicture& p) { p.frames[0].top = 3; }),
        gifWith([](GifPicture& p) { p.screenWidth = 3; }),
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodeWithWatchdog("gif", c.file()).isValid());
}

TEST(BackgroundBitmap, JpegDecodesToItsPixels)
{
    struct Case
    {
        const char* name;
        Bytes file;
        bool grey;
    };
    std::vector<Case> cases = {{"baseline", baselineJpeg(29, 17), false}};
#if JUCE_LINUX
    cases.push_back({"progressive", libjpegFile(29, 17, false, true), false});
    cases.push_back({"grey", libjpegFile(29, 17, true, false), true});
    cases.push_back({"grey progressive", libjpegFile(29, 17, true, true), true});
#endif
    for (const auto& c : cases)
    {
        TempFile file(".jpg", c.file);
        const auto image = BackgroundImageReader::load(file.file);
        ASSERT_TRUE(image.isValid()) << c.name;
        EXPECT_EQ(image.getWidth(), 29) << c.name;
        EXPECT_EQ(image.getHeight(), 17) << c.name;
        const auto expected = [&](int x, int y)
        {
            const auto colour = jpegColour(x, y);
            return c.grey ? juce::Colour(colour.getGreen(), colour.getGreen(), colour.getGreen()) : colour;
        };
        // Lossy, but close at this quality; a wrong channel order or row would be far off.
        EXPECT_LE(largestDifference(image, expected), 12) << c.name;
#if JUCE_LINUX
        // The same library with the same settings as the framework's reader: the same pixels.
        juce::MemoryInputStream in(c.file.data(), c.file.size(), false);
        const auto framework = juce::JPEGImageFormat().decodeImage(in);
        EXPECT_EQ(largestDifference(image, [&](int x, int y) { return framework.getPixelAt(x, y); }), 0) << c.name;
#endif
    }
}

#if JUCE_LINUX
// Four-colour files draw as libjpeg's djpeg, Pillow, ImageMagick and web browsers draw them:
// libjpeg's own CMYK samples (YCCK comes as CMYK too) taken as inverted inks and turned into RGB
// by round(C x K / 255), whether an Adobe segment marks them inverted or not.
TEST(BackgroundBitmap, CmykAndYcckJpegsDrawAsDjpegConvertsThem)
{
    struct Case
    {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe;
    };
    const Case cases[] = {
        {"CMYK with an Adobe segment", JCS_CMYK, true},
        {"YCCK with an Adobe segment", JCS_YCCK, true},
        {"CMYK without an Adobe segment", JCS_CMYK, false},
    };
    constexpr int width = 29, height = 17;
    for (const auto& c : cases)
    {
        const auto jpeg = fourColourJpegFile(width, height, c.stored, c.adobe);
        TempFile file(".jpg", jpeg);
        const auto image = BackgroundImageReader::load(file.file);
        ASSERT_TRUE(image.isValid()) << c.name;
        ASSERT_EQ(image.getBounds(), juce::Rectangle<int>(width, height)) << c.name;
        const auto cmyk = libjpegCmykSamples(jpeg);
        const auto converted = [&](int x, int y)
        {
            const auto* p = cmyk.data() + 4 * (y * width + x);
            const auto level = [&](int ink) { return static_cast<juce::uint8>(std::lround(ink * p[3] / 255.0)); };
            return juce::Colour(level(p[0]), level(p[1]), level(p[2]));
        };
        EXPECT_EQ(largestDifference(image, converted), 0) << c.name;
        // The picture written, through lossy inks: a channel or an inversion wrong would be far off.
        EXPECT_LE(largestDifference(image, jpegColour), 12) << c.name;
    }
}

// Each scan of a progressive file passes over the whole picture, a few bytes of file each: a
// file of thousands of scans would hold the message thread for long. Real files have about ten.
TEST(BackgroundBitmap, JpegWithScoresOfScansIsRefused)
{
    const auto grey = libjpegFile(16, 16, true, true, true);    // 64 scans
    const auto colour = libjpegFile(16, 16, false, true, true); // 190 scans
    EXPECT_TRUE(decodeWithWatchdog("64 scans", grey).isValid());
    EXPECT_FALSE(decodeWithWatchdog("190 scans", colour).isValid());
}
#endif

// ---- loose but valid JPEG files ----

namespace
{
Bytes withBytesAt(const Bytes& jpeg, size_t at, const Bytes& added)
{
    auto out = jpeg;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return out;
}

#if JUCE_LINUX
// Offset of the `n`th (from 0) marker whose code lies in [first, last], or the file's size. The
// files searched hold no 0xff inside their segments, and their scans stuff every 0xff with 0x00.
size_t nthMarkerOffset(const Bytes& jpeg, int first, int last, int n)
{
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] >= first && jpeg[i + 1] <= last && n-- == 0)
            return i;
    return jpeg.size();
}
#endif

Bytes segment(int marker, const std::string& body)
{
    const auto length = static_cast<int>(body.size()) + 2;
    Bytes out;
    append(out, {0xff, marker, length >> 8, length & 0xff});
    for (const char c : body)
        out.push_back(static_cast<juce::uint8>(c));
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct LooseJpeg
{
    std::string name;
    Bytes clean; // as its encoder wrote it
    Bytes loose; // the same picture with what a camera, a tool or a transfer added
};

// What cameras, phones, webcams and editing tools leave around a sound picture. libjpeg reads
// every pixel of each (its djpeg draws them, some with a warning such as "extraneous bytes
// before marker"), and so do image viewers and browsers.
std::vector<LooseJpeg> looseJpegs()
{
    const auto jpeg = baselineJpeg(40, 24);
    const auto strayBefore = [&](int marker, const Bytes& stray)
    { return withBytesAt(jpeg, markerOffset(jpeg, marker), stray); };
    auto jfif201 = jpeg;
    const auto jfif = markerOffset(jpeg, 0xe0);
    jfif201[jfif + 9] = 2; // version 2.01: major, minor
    jfif201[jfif + 10] = 1;
    const auto exif = std::string("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20);
    const auto xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                     "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    const auto adobe = std::string("Adobe\0\x64\0\0\0\0\x01", 12); // YCbCr, as the frame holds
    const auto withSegments =
        withBytesAt(jpeg, markerOffset(jpeg, 0xdb),
                    joined({segment(0xe1, exif), segment(0xe1, xmp), segment(0xee, adobe), segment(0xfe, "Edited")}));

    // Spectral selection and successive approximation bytes other than 0, 63, 0, 0 in a
    // sequential scan header (libjpeg: "Invalid SOS parameters for sequential JPEG").
    const auto scanParameters = [](const Bytes& file, int ss, int se, int ahAl)
    {
        auto out = file;
        const auto scan = markerOffset(file, 0xda);
        const auto at = scan + 5 + 2 * size_t(file[scan + 4]); // past the component selectors
        out[at] = static_cast<juce::uint8>(ss);
        out[at + 1] = static_cast<juce::uint8>(se);
        out[at + 2] = static_cast<juce::uint8>(ahAl);
        return out;
    };

    std::vector<LooseJpeg> files = {
        {"1 stray byte before the huffman tables", jpeg, strayBefore(0xc4, {0x00})},
        {"3 stray bytes before the scan", jpeg, strayBefore(0xda, {0x00, 0x20, 0x7f})},
        {"12 stray bytes before the end of image", jpeg, withBytesAt(jpeg, jpeg.size() - 2, Bytes(12, 0))},
        {"2 stray bytes before the quantisation tables", jpeg, strayBefore(0xdb, {0x0d, 0x0a})},
        {"unknown JFIF version 2.01", jpeg, jfif201},
        {"Exif, XMP and Adobe segments and a comment", jpeg, withSegments},
        {"fill bytes before a marker", jpeg, strayBefore(0xc4, {0xff, 0xff, 0xff})},
        {"a second picture after the end of image", jpeg, joined({jpeg, baselineJpeg(16, 8)})},
        {"scan header of zeroes", jpeg, scanParameters(jpeg, 0, 0, 0)},
        {"scan header ending at coefficient 62", jpeg, scanParameters(jpeg, 0, 62, 0)},
        {"scan header starting at coefficient 1", jpeg, scanParameters(jpeg, 1, 63, 0)},
        {"scan header with approximation bits", jpeg, scanParameters(jpeg, 0, 63, 0x21)},
    };
#if JUCE_LINUX
    // Restart markers after each row of blocks, as motion-JPEG webcams write.
    const auto restarts = libjpegFile(40, 48, false, false, false, 1);
    files.push_back({"12 stray bytes before a restart marker", restarts,
                     withBytesAt(restarts, nthMarkerOffset(restarts, 0xd0, 0xd7, 0), Bytes(12, 0))});
    const auto progressive = libjpegFile(40, 24, false, true);
    files.push_back({"4 stray bytes between progressive scans", progressive,
                     withBytesAt(progressive, nthMarkerOffset(progressive, 0xda, 0xda, 1), {1, 2, 3, 4})});
    const auto arithmetic = libjpegFile(40, 24, false, false, false, 0, true);
    files.push_back({"arithmetic-coded scan header of zeroes", arithmetic, scanParameters(arithmetic, 0, 0, 0)});
    // A comment whose length field says 0 or 1 (it counts its own two bytes): libjpeg reads on
    // right after the field and passes over the comment's text as stray bytes.
    const auto comment = [](juce::uint8 length, const std::string& text)
    {
        Bytes out = {0xff, 0xfe, 0, length};
        for (const char c : text)
            out.push_back(static_cast<juce::uint8>(c));
        return out;
    };
    files.push_back({"a comment of length 0 before the tables", jpeg,
                     withBytesAt(jpeg, markerOffset(jpeg, 0xdb), comment(0, "Comment"))});
    files.push_back({"an empty comment of length 0 before the scan", jpeg,
                     withBytesAt(jpeg, markerOffset(jpeg, 0xda), comment(0, ""))});
    files.push_back({"a comment of length 1 after the frame header", jpeg,
                     withBytesAt(jpeg, markerOffset(jpeg, 0xc4), comment(1, "x"))});
#endif
    return files;
}
} // namespace

TEST(BackgroundBitmap, LooseButValidJpegsDrawTheCleanFilesPixels)
{
    for (const auto& c : looseJpegs())
    {
        const auto clean = decodeWithWatchdog(c.name, c.clean);
        ASSERT_TRUE(clean.isValid()) << c.name;
        TempFile file(".jpg", c.loose);
        const auto image = BackgroundImageReader::load(file.file);
        if (!image.isValid())
        {
            ADD_FAILURE() << c.name << ": refused";
            continue;
        }
        if (image.getBounds() != clean.getBounds())
        {
            ADD_FAILURE() << c.name << ": drawn " << image.getWidth() << " x " << image.getHeight();
            continue;
        }
        EXPECT_EQ(largestDifference(image, [&](int x, int y) { return clean.getPixelAt(x, y); }), 0) << c.name;
    }
}

#if JUCE_LINUX
namespace
{
// A binary PPM (P6, 8 bits) as djpeg writes it; a null image when it is not one.
juce::Image readPpm(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    const auto* bytes = static_cast<const char*>(data.getData());
    const std::string text(bytes, data.getSize());
    int width = 0, height = 0, maximum = 0, headerBytes = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &headerBytes) != 3 || maximum != 255 ||
        width <= 0 || height <= 0 || data.getSize() != size_t(headerBytes) + 1 + size_t(width * height * 3))
        return {};
    juce::Image image(juce::Image::RGB, width, height, false);
    const auto* p = reinterpret_cast<const juce::uint8*>(bytes) + headerBytes + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3)
            image.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
    return image;
}
} // namespace

// Files made by other programs, each beside the picture djpeg (libjpeg-turbo 2.1.5) draws of it;
// Pillow, ImageMagick and Chromium draw the same pixels (tests/data/pictures/README.md says how
// they were made). On Windows the Imaging Component decides.
TEST(BackgroundBitmap, JpegsDrawAsDjpegPillowAndImageMagickDrawThem)
{
    const auto folder = juce::File(ORVEL_TEST_DATA_DIR).getChildFile("pictures");
    const char* const names[] = {
        "cmyk-with-adobe-segment",    // inverted inks, as Photoshop writes them
        "cmyk-without-adobe-segment", // the same file, its Adobe segment taken out
        "comment-length-0",           // a comment whose length field says 0, its text after it
        "comment-length-0-empty",     // the same without text
        "comment-length-1",           // a length field of 1 and one byte of text
    };
    for (const auto* name : names)
    {
        const auto reference = readPpm(folder.getChildFile(juce::String(name) + ".djpeg.ppm"));
        ASSERT_TRUE(reference.isValid()) << name;
        const auto image = BackgroundImageReader::load(folder.getChildFile(juce::String(name) + ".jpg"));
        if (!image.isValid())
        {
            ADD_FAILURE() << name << ": refused";
            continue;
        }
        ASSERT_EQ(image.getBounds(), reference.getBounds()) << name;
        EXPECT_EQ(largestDifference(image, reference), 0) << name;
    }
}

// libjpeg warns and reads on where pixels are missing or made up; such a file is refused whole.
// (Data ending inside the scan is in the damaged-file table.)
TEST(BackgroundBitmap, JpegWarningsOfMissingOrMadeUpPixelsStillRefuse)
{
    const auto jpeg = baselineJpeg(40, 24);
    const auto scanStart = markerOffset(jpeg, 0xda) + 14; // three components
    // The middle of the scan, not splitting a stuffed 0xff 0x00.
    auto middle = scanStart + (jpeg.size() - 2 - scanStart) / 2;
    while (jpeg[middle - 1] == 0xff)
        ++middle;
    auto badCode = jpeg; // all ones: longer than any code of the tables
    for (size_t i = 0; i < 8; i += 2)
    {
        badCode[middle + i] = 0xff;
        badCode[middle + i + 1] = 0x00;
    }
    const auto restarts = libjpegFile(40, 48, false, false, false, 1);
    auto restartsOutOfOrder = restarts;
    restartsOutOfOrder[nthMarkerOffset(restarts, 0xd0, 0xd7, 0) + 1] = 0xd3;

    // The first scan of a progressive file sent twice: the second refines what is already whole.
    const auto progressive = libjpegFile(40, 24, false, true);
    const auto firstScan = nthMarkerOffset(progressive, 0xda, 0xda, 0);
    auto afterFirstScan = firstScan + 2;
    while (progressive[afterFirstScan] != 0xff || progressive[afterFirstScan + 1] == 0)
        ++afterFirstScan;
    const auto repeatedScan = withBytesAt(progressive, afterFirstScan,
                                          Bytes(progressive.begin() + static_cast<std::ptrdiff_t>(firstScan),
                                                progressive.begin() + static_cast<std::ptrdiff_t>(afterFirstScan)));

    // Without a JFIF segment an Adobe segment names the colour transform; transform 7 means
    // nothing, and libjpeg guesses.
    auto unknownTransform = jpeg;
    const auto jfif = markerOffset(jpeg, 0xe0);
    unknownTransform.erase(unknownTransform.begin() + static_cast<std::ptrdiff_t>(jfif),
                           unknownTransform.begin() + static_cast<std::ptrdiff_t>(jfif + 18));
    unknownTransform = withBytesAt(unknownTransform, jfif, segment(0xee, std::string("Adobe\0\x64\0\0\0\0\x07", 12)));

    // The first warning libjpeg gives for each.
    const std::pair<const char*, Bytes> cases[] = {
        {"a marker inside the scan", withBytesAt(jpeg, middle, {0xff, 0xd0})}, // JWRN_HIT_MARKER
        {"a code no huffman table holds", badCode},                            // JWRN_HUFF_BAD_CODE
        {"restart markers out of order", restartsOutOfOrder},                  // JWRN_MUST_RESYNC
        {"a progressive scan sent twice", repeatedScan},                       // JWRN_BOGUS_PROGRESSION
        {"an unknown Adobe colour transform", unknownTransform},               // JWRN_ADOBE_XFORM
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(decodeWithWatchdog(name, bytes).isValid()) << name;
}
#endif

TEST(BackgroundBitmap, FilesAboveTheByteLimitAreRefused)
{
    const auto limit = BackgroundImageReader::maxBitmapBytes;
    ASSERT_EQ(limit, 64 * 1024 * 1024);
    // A valid picture with bytes after its end, which decoders ignore: only the size can refuse it.
    for (const auto size : {limit, limit + 1})
    {
        auto png = PngPicture{"", 2, 8, false, 5, 5}.file();
        png.resize(static_cast<size_t>(size), 0);
        TempFile file(".png", png);
        EXPECT_EQ(BackgroundImageReader::load(file.file).isValid(), size == limit) << size;
    }
}

#if JUCE_LINUX
TEST(BackgroundBitmap, APipeIsNeverWaitedOn)
{
    const auto fifo = juce::File::createTempFile(".png");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto image = withinWatchdog<juce::Image>("reading a pipe", [&] { return BackgroundImageReader::load(fifo); });
    EXPECT_FALSE(image.isValid());
    fifo.deleteFile();
}
#endif

TEST(BackgroundBitmap, EditorKeepsItsPictureAndPathWhenADamagedFileIsChosen)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor(processor);
    TempFile good(".png", PngPicture{"", 2, 8, false, 64, 32}.file());
    editor.setBackgroundImageFile(good.file);
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    ASSERT_EQ(editor.getBackgroundImage().getWidth(), 64);
    for (const auto& damaged : damagedFiles())
    {
        if (damaged.drawnSize != juce::Point<int>())
            continue;
        TempFile file(".png", damaged.bytes);
        editor.setBackgroundImageFile(file.file);
        ASSERT_TRUE(orvel::test::waitForBackground(editor)) << damaged.name;
        EXPECT_EQ(editor.getBackgroundImage().getWidth(), 64) << damaged.name;
        EXPECT_EQ(processor.getBackgroundImagePath(), good.file.getFullPathName()) << damaged.name;
    }
}

// ---- a decode that is stopped ----

namespace
{
// The file with its image data cut into chunks of `bytes` each (the last one shorter).
Bytes withImageDataInChunksOf(const Bytes& png, size_t bytes)
{
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const size_t length =
            (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) != 0)
        {
            at += 12 + length;
            continue;
        }
        Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
        for (size_t from = 0; from < length; from += bytes)
        {
            const auto* data = png.data() + at + 8 + from;
            appendChunk(out, "IDAT", Bytes(data, data + std::min(bytes, length - from)));
        }
        out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length), png.end());
        return out;
    }
    return {};
}

struct StoppedDecode
{
    std::string name;
    Bytes file;
    // The decode asks at least this often: once a row of the picture (a strip of rows on
    // Windows), a pass or a scan over it, or a read of the file's bytes.
    int leastQuestions;
    // Stops tried: at every question, or at as many spread evenly from the first to the last.
    int mostStops = 150;
};

std::vector<StoppedDecode> stoppedDecodes()
{
    constexpr int width = 40, height = 24;
    const auto png = [&](int colourType, int bitDepth, bool interlaced)
    { return PngPicture{"", colourType, bitDepth, interlaced, width, height}.file(); };
    const auto gif = [&](bool interlaced)
    {
        return gifWith(
                   [&](GifPicture& p)
                   {
                       p.colours = 256, p.transparent = 3, p.screenWidth = width, p.screenHeight = height;
                       p.frames[0] = GifFrame{0, 0, width, height, interlaced};
                   })
            .file();
    };
    const auto oneByteChunks = withImageDataInChunksOf(png(2, 8, false), 1);
    // A megabyte that the decoders pass over before the pixels, asked about every 64 KiB: stray
    // bytes before a JPEG's tables, and empty private chunks after a PNG's header.
    constexpr int filler = 1 << 20, fillerQuestions = filler / 65536, fillerStops = 20;
    const auto baseline = baselineJpeg(width, height);
    const auto strayBytes = withBytesAt(baseline, markerOffset(baseline, 0xdb), Bytes(filler, 0x20));
    Bytes chunks;
    for (int i = 0; i < filler / 12; ++i)
        append(chunks, {0, 0, 0, 0, 'z', 'z', 'Z', 'z', 0, 0, 0, 0}); // checksums never read
    auto emptyChunks = png(2, 8, false);
    emptyChunks.insert(emptyChunks.begin() + 33, chunks.begin(), chunks.end()); // after the header
#if JUCE_LINUX
    // Each chunk of one byte takes 13 bytes of the file, its single chunk 12 more than its data.
    const auto bytesOfImageData = static_cast<int>((oneByteChunks.size() - png(2, 8, false).size() + 12) / 12);
    // libjpeg reads every scan of a progressive file, one row of blocks (16 rows of pixels in
    // colour, 8 in grey) after another, before the first row of pixels comes out.
    const int colourScans = 10, greyScans = 6;
    return {
        {"png", png(2, 8, false), height},
        {"png with alpha", png(6, 8, false), 2 * height}, // rows, then their alpha applied
        {"interlaced png", png(2, 8, true), 7 * height},
        {"interlaced 16-bit png with alpha", png(4, 16, true), 8 * height},
        {"png of one-byte chunks", oneByteChunks, std::max(height, bytesOfImageData)},
        {"png with a megabyte of empty chunks", emptyChunks, fillerQuestions + height, fillerStops},
        {"jpeg", baseline, height},
        // Both the size read from its header and libjpeg pass over them.
        {"jpeg with a megabyte of stray bytes", strayBytes, 2 * fillerQuestions + height, fillerStops},
        {"progressive jpeg", libjpegFile(width, height, false, true), height + colourScans * ((height + 15) / 16)},
        {"grey progressive jpeg", libjpegFile(width, height, true, true), height + greyScans * ((height + 7) / 8)},
        {"cmyk jpeg", fourColourJpegFile(width, height, JCS_CMYK, true), height},
        {"gif", gif(false), height},
        {"interlaced gif", gif(true), height},
    };
#else
    // The Imaging Component hands the picture over in strips of rows.
    const int rows = (height + 15) / 16;
    return {
        {"png", png(2, 8, false), rows},
        {"interlaced png with alpha", png(6, 8, true), rows},
        {"png of one-byte chunks", oneByteChunks, rows},
        {"png with a megabyte of empty chunks", emptyChunks, fillerQuestions + rows, fillerStops},
        {"jpeg", baseline, rows},
        {"jpeg with a megabyte of stray bytes", strayBytes, fillerQuestions + rows, fillerStops},
        {"gif", gif(false), rows},
        {"interlaced gif", gif(true), rows},
    };
#endif
}
} // namespace

// Told to stop at any point of the decode, each decoder leaves at that very question: no
// picture, no further question, and (under AddressSanitizer) nothing left allocated. Asking
// changes no pixel of a decode that goes to its end.
TEST(BackgroundBitmapStop, EveryDecoderLeavesAtTheFirstAnswerToStop)
{
    for (const auto& c : stoppedDecodes())
    {
        const auto whole = decodeWithWatchdog(c.name, c.file);
        ASSERT_TRUE(whole.isValid()) << c.name;
        int questions = 0;
        const auto asked = BackgroundImageReader::decodeBitmap(c.file.data(), c.file.size(),
                                                               [&]
                                                               {
                                                                   ++questions;
                                                                   return true;
                                                               });
        ASSERT_TRUE(asked.isValid()) << c.name;
        EXPECT_EQ(asked.getFormat(), whole.getFormat()) << c.name;
        ASSERT_EQ(asked.getBounds(), whole.getBounds()) << c.name;
        EXPECT_EQ(largestDifference(asked, whole), 0) << c.name;
        EXPECT_GE(questions, c.leastQuestions) << c.name;

        const int mostStops = c.mostStops;
        int drawn = 0, askedAfterStop = 0;
        for (int stop = 0; stop < std::min(questions, mostStops); ++stop)
        {
            const int stopAt = questions <= mostStops ? stop + 1 : 1 + stop * (questions - 1) / (mostStops - 1);
            int askedNow = 0;
            const auto image =
                BackgroundImageReader::decodeBitmap(c.file.data(), c.file.size(), [&] { return ++askedNow < stopAt; });
            drawn += image.isValid() ? 1 : 0;
            askedAfterStop += askedNow - stopAt;
        }
        EXPECT_EQ(drawn, 0) << c.name << ": a picture after a stop";
        EXPECT_EQ(askedAfterStop, 0) << c.name << ": questions after a stop";
    }
}

// ---- seeded mutations ----

namespace
{
Bytes mutated(const Bytes& seed, std::mt19937& random)
{
    auto bytes = seed;
    const auto below = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(random() % n); };
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const auto at = below(bytes.size());
        switch (random() % 6)
        {
        case 0:
            bytes[at] = static_cast<juce::uint8>(random());
            break;
        case 1:
        {
            const juce::uint8 special[] = {0, 1, 0x7f, 0x80, 0xfe, 0xff};
            bytes[at] = special[random() % 6];
            break;
        }
        case 2:
            bytes[at] ^= static_cast<juce::uint8>(1u << (random() % 8));
            break;
        case 3:
            bytes.resize(at);
            break;
        case 4:
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + below(16))));
            break;
        default:
        {
            // Repeats a stretch, as a chunk or segment written twice.
            const auto length = std::min(bytes.size() - at, 1 + below(32));
            const Bytes stretch(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size())), stretch.begin(),
                         stretch.end());
            break;
        }
        }
    }
    return bytes;
}

// Every chunk whose length still fits gets the checksum of its (mutated) contents, so the
// mutation reaches the decoder instead of the checksum test alone.
void fixPngChecksums(Bytes& png)
{
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const size_t length =
            (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3];
        if (length > png.size() - at - 12)
            return;
        const auto crc = crc32(png.data() + at + 4, length + 4);
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + static_cast<size_t>(i)] = static_cast<juce::uint8>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

// Decodes `cases` mutations of the seeds; a case that runs for over a second ends the run.
// Returns the slowest case's time.
std::chrono::microseconds runMutations(const char* format, const std::vector<Bytes>& seeds, int cases,
                                       std::uint32_t seed, bool fixChecksums = false)
{
    int overCap = 0, decoded = 0;
    std::chrono::microseconds slowest{0};
    const auto peakBefore = peakResidentMiB();
    orvel::test::ReadWatchdog watchdog{std::chrono::milliseconds(1000)};
    const auto name = std::string(format) + " mutation case";
    std::mt19937 random(seed);
    for (int i = 0; i < cases; ++i)
    {
        auto bytes = mutated(seeds[static_cast<size_t>(i) % seeds.size()], random);
        if (fixChecksums && i % 2 == 0)
            fixPngChecksums(bytes);
        juce::Image image;
        slowest = std::max(
            slowest, watchdog.guard(name.c_str(),
                                    [&] { image = BackgroundImageReader::decodeBitmap(bytes.data(), bytes.size()); }));
        if (image.isValid())
        {
            ++decoded;
            if (image.getWidth() > BackgroundImageReader::maxSide || image.getHeight() > BackgroundImageReader::maxSide)
                ++overCap;
        }
    }
    EXPECT_EQ(overCap, 0) << format;
    EXPECT_LT(peakResidentMiB() - peakBefore, decodeMemoryMiB) << format;
    // The mutations leave some files whole enough to decode: the run tests the decoder, not only
    // the signature check.
    EXPECT_GT(decoded, cases / 100) << format;
    std::cout << format << ": " << cases << " mutated files, " << decoded << " decoded, slowest " << slowest.count()
              << " us" << std::endl;
    return slowest;
}

constexpr int mutationsPerFormat = 3000;
} // namespace

TEST(BackgroundBitmapMutation, Png)
{
    std::vector<Bytes> seeds;
    for (const auto& picture : pngPictures)
        seeds.push_back(picture.file());
    runMutations("png", seeds, mutationsPerFormat, 0x5eed01, true);
}

TEST(BackgroundBitmapMutation, Jpeg)
{
    std::vector<Bytes> seeds{baselineJpeg(16, 8)};
#if JUCE_LINUX
    seeds.push_back(libjpegFile(8, 16, false, true));
    seeds.push_back(libjpegFile(8, 8, true, false));
#endif
    runMutations("jpeg", seeds, mutationsPerFormat, 0x5eed02);
}

TEST(BackgroundBitmapMutation, Gif)
{
    const std::vector<Bytes> seeds{
        GifPicture{}.file(),
        gifWith(
            [](GifPicture& p) {
                p.transparent = 1, p.frames.push_back(GifFrame{1, 1, 3, 2});
            })
            .file(),
        gifWith(
            [](GifPicture& p) {
                p.colours = 16, p.frames[0] = GifFrame{0, 0, 6, 9, true}, p.screenHeight = 9, p.screenWidth = 6;
            })
            .file(),
    };
    runMutations("gif", seeds, mutationsPerFormat, 0x5eed03);
}
