/*
 * Tests that BackgroundImageReader reads PNG, JPEG and GIF sizes from their headers alone, refuses
 * raster files with a side past maxSide before decoding them, and draws SVGs at their own size
 * within both the side cap and a byte limit. The SVG tests also check that embedded or linked
 * bitmaps are never drawn. The helpers build test bytes in memory. dimensionsOf passes a block to
 * readDimensions, and TempFile puts a block on disk for load. The editor tests call
 * waitForBackground before reading the editor's picture, because the picture only changes once
 * that wait returns true.
 */
#include "editor/background/BackgroundImageReader.h"

#include "PngCrc.h"
#include "editor/TarnAudioProcessorEditor.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>
#if JUCE_LINUX
#include <sys/resource.h>
#endif
#include <vector>

namespace
{
using Dimensions = std::optional<juce::Point<int>>;

// The classic 1 x 1 transparent GIF; bytes 6-9 are the screen size, 32-35 the frame's size.
const juce::uint8 tinyGif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
                               0xff, 0x00, 0x00, 0x00, '!',  0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, ',',  0x00, 0x00,
                               0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 'D',  0x01, 0x00, ';'};

// Copies tinyGif and overwrites the logical screen size (offsets 6 and 8) and the image descriptor
// size (offsets 32 and 34). Only the low 16 bits of each value survive, so 60000 (0xEA60) is
// stored as 0x60, 0xEA.
juce::MemoryBlock gif(int screenW, int screenH, int frameW, int frameH)
{
    juce::MemoryBlock block(tinyGif, sizeof(tinyGif));
    auto* b = static_cast<juce::uint8*>(block.getData());
    const auto put = [b](size_t at, int v)
    {
        // GIF stores sizes little-endian, so the low byte comes first.
        b[at] = static_cast<juce::uint8>(v & 0xff);
        b[at + 1] = static_cast<juce::uint8>(v >> 8);
    };
    put(6, screenW);
    put(8, screenH);
    put(32, frameW);
    put(34, frameH);
    return block;
}

// Encodes a blank RGB image with the given JUCE writer. A failed write is recorded by EXPECT_TRUE,
// but the function still returns whatever reached the stream.
juce::MemoryBlock encoded(juce::ImageFileFormat&& format, int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::MemoryOutputStream out;
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return out.getMemoryBlock();
}

// Each value is cast to its low 8 bits, so callers can pass shifted halves such as 65000 >> 8 =
// 0xFD without masking.
juce::MemoryBlock bytes(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const int v : values)
    {
        const auto b = static_cast<juce::uint8>(v);
        block.append(&b, 1);
    }
    return block;
}

// A JPEG cut after its frame header: start of image, one APP0 segment, then SOF0 with the size.
juce::MemoryBlock jpegHeader(int w, int h)
{
    // The APP0 length of 4 covers its own two bytes plus "JF". The FF FF that follows is a fill
    // byte before the FFC0 marker. SOF0 gives precision 8, then height, then width, both
    // big-endian, then three components. For example, 65000 = 0xFDE8 becomes 0xfd, 0xe8. The data
    // ends there, so it holds no scan data.
    return bytes({0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x4a, 0x46, 0xff, 0xff, 0xc0, 0x00, 0x11, 0x08, h >> 8, h & 0xff,
                  w >> 8, w & 0xff, 0x03});
}

// A PNG cut after its IHDR size fields.
juce::MemoryBlock pngHeader(juce::uint32 w, juce::uint32 h)
{
    // The PNG signature is followed by an IHDR length of 13 and then the big-endian width and
    // height. There is no bit depth and no CRC, so only a reader that stops at the size fields can
    // get a result from it.
    return bytes({0x89,
                  'P',
                  'N',
                  'G',
                  0x0d,
                  0x0a,
                  0x1a,
                  0x0a,
                  0,
                  0,
                  0,
                  13,
                  'I',
                  'H',
                  'D',
                  'R',
                  int(w >> 24),
                  int((w >> 16) & 0xff),
                  int((w >> 8) & 0xff),
                  int(w & 0xff),
                  int(h >> 24),
                  int((h >> 16) & 0xff),
                  int((h >> 8) & 0xff),
                  int(h & 0xff)});
}

// false makes the stream read the block in place without copying it, which is fine because the
// block outlives this call.
Dimensions dimensionsOf(const juce::MemoryBlock& block)
{
    juce::MemoryInputStream in(block, false);
    return BackgroundImageReader::readDimensions(in);
}

// A complete PNG of w x h white pixels, grey at one bit per pixel: every row compresses to next to
// nothing, so the file stays small however many pixels it claims.
juce::MemoryBlock pngOf(juce::uint32 w, juce::uint32 h)
{
    // Builds a real, decodable PNG so that the SVG tests can embed a bitmap that is cheap to store
    // but costly to decode.
    juce::MemoryOutputStream png;
    const auto chunk = [&](const char* type, const juce::MemoryBlock& body)
    {
        // A PNG chunk is a big-endian length, a four-byte type, the body, and then a CRC computed
        // over the type and body together. The CRC does not cover the length.
        png.writeIntBigEndian(static_cast<int>(body.getSize()));
        juce::MemoryBlock typed(type, 4);
        typed.append(body.getData(), body.getSize());
        png.write(typed.getData(), typed.getSize());
        png.writeIntBigEndian(
            static_cast<int>(pngtest::crc32(static_cast<const juce::uint8*>(typed.getData()), typed.getSize())));
    };
    // The standard eight-byte PNG signature.
    png.write("\x89PNG\r\n\x1a\n", 8);
    juce::MemoryOutputStream header;
    header.writeIntBigEndian(static_cast<int>(w));
    header.writeIntBigEndian(static_cast<int>(h));
    header.write("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter method, not interlaced
    chunk("IHDR", header.getMemoryBlock());
    juce::MemoryOutputStream pixels;
    {
        // The inner scope destroys the compressor before pixels is read, which flushes the final
        // deflate data. Reading it any earlier would give a truncated IDAT.
        juce::GZIPCompressorOutputStream deflate(pixels, 9);
        // One row is (w + 7) / 8 packed one-bit pixels plus a leading filter byte. For w = 12000
        // that is 1500 + 1 = 1501 bytes, and since every row is identical, 12000 rows compress to
        // a few kilobytes.
        juce::MemoryBlock row((w + 7) / 8 + 1, false);
        row.fillWith(0xff);
        static_cast<juce::uint8*>(row.getData())[0] = 0; // no filter
        for (juce::uint32 y = 0; y < h; ++y)
            deflate.write(row.getData(), row.getSize());
    }
    chunk("IDAT", pixels.getMemoryBlock());
    // IEND always has an empty body, but it still gets a length and a CRC.
    chunk("IEND", {});
    return png.getMemoryBlock();
}

// Writes the data to a fresh temporary file with the given extension so that load can tell the
// formats apart. The destructor deletes the file, so each loop iteration cleans up after itself.
struct TempFile
{
    juce::File file;
    TempFile(const juce::String& extension, const juce::MemoryBlock& data) : file(juce::File::createTempFile(extension))
    {
        file.replaceWithData(data.getData(), data.getSize());
    }
    ~TempFile() { file.deleteFile(); }
};
} // namespace

// Every case goes through readDimensions only, so the huge sizes here never cost any memory.
TEST(BackgroundImageReader, ReadsSizeFromTheHeaderAlone)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        Dimensions expected;
    };
    // For the two GIF cases, the expected size takes the larger of screen and frame on each axis.
    // A size that does not fit in an int (0x80000000) must give no result rather than a negative
    // one.
    const Case cases[] = {
        {"png", encoded(juce::PNGImageFormat(), 37, 21), juce::Point<int>(37, 21)},
        {"jpeg", encoded(juce::JPEGImageFormat(), 40, 9), juce::Point<int>(40, 9)},
        {"gif", gif(1, 1, 1, 1), juce::Point<int>(1, 1)},
        {"gif frame larger than its screen", gif(1, 1, 60000, 2), juce::Point<int>(60000, 2)},
        {"gif screen larger than its frame", gif(9000, 3, 1, 1), juce::Point<int>(9000, 3)},
        {"png header of a huge picture", pngHeader(60000, 60000), juce::Point<int>(60000, 60000)},
        {"png with a size beyond int", pngHeader(0x80000000u, 1), std::nullopt},
        {"jpeg header of a huge picture", jpegHeader(65000, 65000), juce::Point<int>(65000, 65000)},
        {"jpeg with stray bytes, fill bytes and a stuffed zero before its segments",
         bytes({0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x4a, 0x46, 0x00, 0x0d, 0x0a, 0xff,
                0x00, 0xff, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x09, 0x00, 0x28, 0x03}),
         juce::Point<int>(40, 9)},
        // libjpeg reads on right after a length field below 2, as if the segment held nothing.
        {"jpeg with comments of length 0 and 1 before its frame header",
         bytes({0xff, 0xd8, 0xff, 0xfe, 0x00, 0x00, 'h',  'i',  0xff, 0xfe, 0x00, 0x01, 0xff,
                0xfe, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x09, 0x00, 0x28, 0x03}),
         juce::Point<int>(40, 9)},
        {"jpeg without a frame header", bytes({0xff, 0xd8, 0xff, 0xda, 0x00, 0x02}), std::nullopt},
        {"jpeg of stray bytes only", bytes({0xff, 0xd8, 0xff, 0x00, 0x01, 0x02, 0xff, 0x00, 0x03}), std::nullopt},
        {"jpeg cut inside a segment", bytes({0xff, 0xd8, 0xff, 0xe0, 0x00, 0x40, 1, 2}), std::nullopt},
        {"png cut before its size", bytes({0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0}), std::nullopt},
        {"gif cut before its frame", bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}), std::nullopt},
        {"text", bytes({'h', 'e', 'l', 'l', 'o', '!', '!'}), std::nullopt},
        {"empty", juce::MemoryBlock(), std::nullopt},
    };
    // The case name is streamed into each failure so that a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(dimensionsOf(c.data), c.expected) << c.name;
}

// Each case writes a real file and goes through load, which either checks the size and decodes or
// refuses.
TEST(BackgroundImageReader, RefusesPicturesLargerThanTheCapBeforeDecoding)
{
    // The complete files past the cap would decode without it (the GIF carries one pixel of
    // data and the decoder leaves the rest clear), so their null result is the size check.
    struct Case
    {
        const char* name;
        const char* extension;
        juce::MemoryBlock data;
        juce::Point<int> loaded; // (0, 0): refused
    };
    // The boundary values below are built from the cap. The assert stops the test if the cap
    // changes, so a different cap cannot silently move the cases off the boundary.
    const int cap = BackgroundImageReader::maxSide;
    ASSERT_EQ(cap, 8192);
    std::vector<Case> cases = {
        {"png at the cap", ".png", encoded(juce::PNGImageFormat(), cap, 1), {cap, 1}},
        {"png past the cap", ".png", encoded(juce::PNGImageFormat(), cap + 1, 1), {}},
        {"png tall past the cap", ".png", encoded(juce::PNGImageFormat(), 1, cap + 1), {}},
        {"jpeg at the cap", ".jpg", encoded(juce::JPEGImageFormat(), 1, cap), {1, cap}},
        {"jpeg past the cap", ".jpg", encoded(juce::JPEGImageFormat(), cap + 1, 8), {}},
        {"gif frame past the cap", ".gif", gif(1, 1, cap + 1, 1), {}},
        {"png header only", ".png", pngHeader(60000, 60000), {}},
        {"jpeg header only", ".jpg", jpegHeader(60000, 60000), {}},
        {"not a picture", ".png", bytes({'n', 'o', 'p', 'e'}), {}},
        {"gif", ".gif", gif(1, 1, 1, 1), {1, 1}},
    };
    for (const auto& c : cases)
    {
        TempFile file(c.extension, c.data);
        const auto image = BackgroundImageReader::load(file.file);
        // A case expects a valid image exactly when its loaded width is positive. The empty {}
        // means (0, 0), which marks a refusal.
        EXPECT_EQ(image.isValid(), c.loaded.x > 0) << c.name;
        if (image.isValid())
        {
            EXPECT_EQ(juce::Point<int>(image.getWidth(), image.getHeight()), c.loaded) << c.name;
        }
    }
    // A path that does not exist must also give an invalid image rather than fail in some other
    // way.
    EXPECT_FALSE(
        BackgroundImageReader::load(juce::File::getCurrentWorkingDirectory().getChildFile("no-such.png")).isValid());
}

TEST(BackgroundImageReader, SvgIsDrawnAtItsOwnSizeWithinTheCap)
{
    // Makes a drawing w wide and 10 high, filled completely by one red rectangle.
    const auto svg = [](int w)
    {
        const juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String(w) +
                                  "\" height=\"10\"><rect width=\"" + juce::String(w) +
                                  "\" height=\"10\" fill=\"#ff0000\"/></svg>";
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    TempFile small(".svg", svg(20));
    const auto image = BackgroundImageReader::load(small.file);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 20);
    // An opaque red pixel in the middle shows that the drawing was rendered, not just measured.
    EXPECT_EQ(image.getPixelAt(10, 5), juce::Colour(0xffff0000));
    // A declared width of 100000 is past maxSide, so even a tiny file is refused.
    TempFile huge(".svg", svg(100000));
    EXPECT_FALSE(BackgroundImageReader::load(huge.file).isValid());
}

TEST(BackgroundImageReader, SvgFilesAboveTheByteLimitAreRefused)
{
    // A valid drawing padded with a comment to exactly `size` bytes (after an optional UTF-8
    // byte-order mark), so only its size can refuse it.
    const auto padded = [](juce::int64 size, bool byteOrderMark)
    {
        const juce::String head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"7\"><!--";
        const juce::String tail = "--><rect width=\"12\" height=\"7\" fill=\"#00ff00\"/></svg>";
        juce::MemoryOutputStream out;
        if (byteOrderMark)
            out.write("\xef\xbb\xbf", 3);
        out << head;
        // The pad length is size minus what is already written (the optional BOM plus the head)
        // minus the tail. This makes the total exactly size bytes, which the next line confirms.
        out.writeRepeatedByte(
            'x', static_cast<size_t>(size - static_cast<juce::int64>(out.getDataSize()) - tail.getNumBytesAsUTF8()));
        out << tail;
        EXPECT_EQ(static_cast<juce::int64>(out.getDataSize()), size);
        return out.getMemoryBlock();
    };
    const auto limit = BackgroundImageReader::maxSvgBytes;
    // 8 MiB, that is 8388608 bytes. The first two cases sit on either side of this value.
    ASSERT_EQ(limit, 8 * 1024 * 1024);
    struct Case
    {
        const char* name;
        juce::int64 size;
        bool byteOrderMark, loads;
    };
    // The BOM case is small so that only the mark itself could refuse it.
    const Case cases[] = {
        {"at the limit", limit, false, true},
        {"one byte above", limit + 1, false, false},
        {"small with a byte-order mark", 4096, true, true},
    };
    for (const auto& c : cases)
    {
        TempFile file(".svg", padded(c.size, c.byteOrderMark));
        const auto image = BackgroundImageReader::load(file.file);
        EXPECT_EQ(image.isValid(), c.loads) << c.name;
        if (image.isValid())
        {
            // The comment padding must not change the drawing, which is 12 wide with green at its
            // centre.
            EXPECT_EQ(image.getWidth(), 12) << c.name;
            EXPECT_EQ(image.getPixelAt(6, 3), juce::Colour(0xff00ff00)) << c.name;
        }
    }
}

// An SVG is drawn from its own shapes: an embedded or linked bitmap is neither read nor decoded,
// however large it is or whatever file it names. Each drawing is a green square on the left and
// a bitmap claimed for the rest but a thin blue strip on the right edge, which must stay clear.
TEST(BackgroundImageReader, SvgIsDrawnFromItsOwnShapesOnly)
{
    // 12000 x 12000 white pixels (grey, 1 bit): a few kilobytes compressed, 576 MB once decoded.
    const auto hugePng = pngOf(12000, 12000);
    // A data URI holding the 12000 x 12000 PNG. Decoding it would take hundreds of megabytes.
    const auto hugeUri = "data:image/png;base64," + juce::Base64::toBase64(hugePng.getData(), hugePng.getSize());
    const auto smallPng = pngOf(4, 4);
    const auto smallUri = "data:image/png;base64," + juce::Base64::toBase64(smallPng.getData(), smallPng.getSize());
    TempFile linked(".png", smallPng);

    // The 40 x 20 drawing has green on x 0–20 and blue on x 36–40. The image elements go between
    // them, on x 20–36.
    const auto drawing = [](const juce::String& body)
    {
        const juce::String text =
            R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
            R"( width="40" height="20"><rect width="20" height="20" fill="#00ff00"/>)"
            R"(<rect x="36" width="4" height="20" fill="#0000ff"/>)" +
            body + "</svg>";
        return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
    };
    // By default the image covers exactly the transparent gap from x = 20 to 36.
    const auto image = [](const juce::String& href, const juce::String& size = R"(width="16" height="20")")
    { return R"(<image x="20" y="0" )" + size + R"( xlink:href=")" + href + R"("/>)"; };
    struct Case
    {
        const char* name;
        juce::String body;
    };
    const Case cases[] = {
        {"embedded huge png", image(hugeUri)},
        {"embedded png", image(smallUri)},
        {"embedded png claiming a huge size", image(smallUri, R"(width="100000" height="100000")")},
        {"linked file, absolute path", image(linked.file.getFullPathName())},
        {"linked file, relative path", image(linked.file.getFileName())},
        {"image used from the definitions", R"(<defs>)" + image(smallUri).replace("<image ", R"(<image id="pic" )") +
                                                R"(</defs><use xlink:href="#pic"/>)"},
        {"image inside a group", "<g>" + image(smallUri) + "</g>"},
    };
    for (const auto& c : cases)
    {
        // Beside the linked picture, where a relative link would look for it.
        const auto svgFile = linked.file.getSiblingFile("orvel-drawing-" + juce::Uuid().toString() + ".svg");
        // drawing is called twice with the same body, so both calls give the same text.
        ASSERT_TRUE(svgFile.replaceWithData(drawing(c.body).getData(), drawing(c.body).getSize()));
#if JUCE_LINUX
        // On Linux, ru_maxrss is the peak resident size in kilobytes. Comparing it before and
        // after load measures how much the peak grew during the load.
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
#endif
        const auto loaded = BackgroundImageReader::load(svgFile);
#if JUCE_LINUX
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // Kilobytes: the huge bitmap would take over half a gigabyte.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << c.name;
#endif
        // The file is deleted before the asserts, because a failing ASSERT returns early and would
        // otherwise leave the file on disk.
        svgFile.deleteFile();
        ASSERT_TRUE(loaded.isValid()) << c.name;
        EXPECT_EQ(loaded.getWidth(), 40) << c.name;
        EXPECT_EQ(loaded.getHeight(), 20) << c.name;
        EXPECT_EQ(loaded.getPixelAt(10, 10), juce::Colour(0xff00ff00)) << c.name;
        EXPECT_EQ(loaded.getPixelAt(38, 10), juce::Colour(0xff0000ff)) << c.name;
        // Three points inside the image area must be fully transparent. Any drawn white bitmap
        // pixel there would have an alpha of 255.
        for (const auto& at : {juce::Point<int>(21, 1), juce::Point<int>(28, 10), juce::Point<int>(34, 18)})
            EXPECT_EQ(loaded.getPixelAt(at.x, at.y).getAlpha(), 0) << c.name << " at " << at.toString();
    }
}

// A refused file must neither replace the shown picture nor be stored as the processor's path.
TEST(BackgroundImageReader, EditorKeepsItsPictureWhenARefusedFileIsChosen)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor(processor);
    TempFile good(".png", encoded(juce::PNGImageFormat(), 64, 32));
    editor.setBackgroundImageFile(good.file);
    // The first wait makes sure the good picture is in place before the refused file is tried.
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    ASSERT_EQ(editor.getBackgroundImage().getWidth(), 64);
    TempFile crafted(".png", pngHeader(60000, 60000));
    editor.setBackgroundImageFile(crafted.file);
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 64);
    // The processor still names the good file, so the crafted path was never kept.
    EXPECT_EQ(processor.getBackgroundImagePath(), good.file.getFullPathName());
}

// The path is set on the processor before the editor exists, which is how a preset would supply
// it.
TEST(BackgroundImageReader, ASharedPresetNamingAHugePictureOpensOnTheBuiltInOne)
{
    TempFile crafted(".png", encoded(juce::PNGImageFormat(), BackgroundImageReader::maxSide + 1, 1));
    TarnAudioProcessor processor;
    processor.setBackgroundImagePath(crafted.file.getFullPathName());
    TarnAudioProcessorEditor editor(processor);
    ASSERT_TRUE(orvel::test::waitForBackground(editor));
    // The editor opens on a 2816 x 1536 picture instead of the refused file.
    EXPECT_EQ(editor.getBackgroundImage().getWidth(), 2816);
    EXPECT_EQ(editor.getBackgroundImage().getHeight(), 1536);
}
