#include "editor/background/BitmapDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <wincodec.h>
#else
#include <csetjmp>
#include <cstdio>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#endif

namespace BitmapDecoder
{
namespace
{
enum class Format
{
    none,
    png,
    jpeg,
    gif
};

Format formatOf(const juce::uint8* data, size_t size)
{
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Format::png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return Format::jpeg;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return Format::gif;
    return Format::none;
}

bool sideWithinCap(long long side, int maxSide)
{
    return side > 0 && side <= maxSide;
}

// Whoever asked for the picture no longer wants it. Each decoder leaves at once when this says
// so, through the same path as a damaged file, and asks no more.
bool stopAsked(const std::function<bool()>& keepDecoding)
{
    return keepDecoding != nullptr && !keepDecoding();
}

// How far the checks that walk a whole file before it decodes go between two questions: a
// crafted file packs millions of chunks or sub-blocks into the size limit.
constexpr size_t bytesBetweenQuestions = 64 * 1024;

juce::uint32 bigEndian32(const juce::uint8* p)
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | p[3];
}

// The file with only the chunks that make its pixels (header, palette, transparency, image data,
// end); empty when a chunk claims more bytes than the file has left. libpng allocates and clears
// a chunk's claimed length before reading it (2 GiB for a forged text chunk) and inflates
// compressed text and profiles without a limit of ours; gamma and colour profiles were never
// applied to backgrounds either.
std::vector<juce::uint8> pixelChunksOnly(const juce::uint8* data, size_t size,
                                         const std::function<bool()>& keepDecoding)
{
    std::vector<juce::uint8> kept(data, data + 8); // signature
    for (size_t at = 8, nextQuestion = 0; at < size;)
    {
        if (at >= nextQuestion)
        {
            nextQuestion = at + bytesBetweenQuestions;
            if (stopAsked(keepDecoding))
                return {};
        }
        if (size - at < 12)
            return {};
        const auto length = bigEndian32(data + at);
        if (length > size - at - 12)
            return {};
        const auto* type = data + at + 4;
        const auto isOneOf = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (isOneOf("IHDR") || isOneOf("PLTE") || isOneOf("tRNS") || isOneOf("IDAT") || isOneOf("IEND"))
            kept.insert(kept.end(), data + at, data + at + 12 + length);
        if (isOneOf("IEND"))
            break;
        at += 12 + length;
    }
    return kept;
}

int littleEndian16(const juce::uint8* p)
{
    return p[0] | (p[1] << 8);
}

// Whether the first frame lies inside the logical screen and its LZW code size is one a GIF can
// hold (1 to 8 bits), read the way the format defines its records. Some decoders draw a frame
// that sticks out of the screen, or take a code size beyond their tables.
bool gifFirstFrameIsSound(const juce::uint8* data, size_t size, const std::function<bool()>& keepDecoding)
{
    if (size < 13)
        return false;
    const int screenWidth = littleEndian16(data + 6), screenHeight = littleEndian16(data + 8);
    size_t at = 13;
    if ((data[10] & 0x80) != 0)
        at += size_t(3) << ((data[10] & 7) + 1);
    for (size_t nextQuestion = 0; at < size;)
    {
        if (at >= nextQuestion)
        {
            nextQuestion = at + bytesBetweenQuestions;
            if (stopAsked(keepDecoding))
                return false;
        }
        const auto introducer = data[at];
        if (introducer == 0x21) // extension: label, then sub-blocks up to an empty one
        {
            at += 2;
            while (at < size && data[at] != 0)
                at += 1 + size_t(data[at]);
            at += 1;
        }
        else if (introducer == 0x2c)
        {
            if (size - at < 10)
                return false;
            const auto* frame = data + at + 1;
            const int left = littleEndian16(frame), top = littleEndian16(frame + 2);
            const int width = littleEndian16(frame + 4), height = littleEndian16(frame + 6);
            if (width == 0 || height == 0 || left + width > screenWidth || top + height > screenHeight)
                return false;
            at += 10;
            if ((frame[8] & 0x80) != 0)
                at += size_t(3) << ((frame[8] & 7) + 1);
            return at < size && data[at] >= 1 && data[at] <= 8;
        }
        else
            return false;
    }
    return false;
}

#if JUCE_WINDOWS

// Releases a COM interface however the decode ends.
template <typename Interface> struct ComPtr
{
    Interface* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (p != nullptr)
            p->Release();
    }
    Interface** out() { return &p; }
    Interface* operator->() const { return p; }
};

// Rows handed over by one call to the Imaging Component: a few milliseconds of decoding at the
// widest picture.
constexpr UINT stripRows = 16;

// The caller's question, shared by the stream and the strips: once it has said stop it is not
// asked again, whatever the decoder does after a failed read.
class Questions
{
public:
    explicit Questions(const std::function<bool()>& keep) : keepDecoding(keep) {}
    bool stop()
    {
        stopped = stopped || stopAsked(keepDecoding);
        return stopped;
    }

private:
    const std::function<bool()>& keepDecoding;
    bool stopped = false;
};

// The file's bytes as a read-only stream that asks before each read whether to go on. The
// Imaging Component does much of a decode inside single calls (Wine's decoders the whole picture
// while initialising), reading the file as it goes; a failed read ends such a call. It lives on
// the decoding function's stack, after every object that holds it is released.
class AskingStream final : public IStream
{
public:
    AskingStream(const juce::uint8* d, size_t n, Questions& q) : data(d), size(n), questions(q) {}
    AskingStream(const AskingStream&) = delete;
    AskingStream& operator=(const AskingStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_ISequentialStream) && !IsEqualIID(id, IID_IStream))
            return E_NOINTERFACE;
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Read(void* dest, ULONG count, ULONG* done) override
    {
        if (done != nullptr)
            *done = 0;
        if (questions.stop())
            return E_ABORT;
        const auto n = static_cast<ULONG>(std::min<ULONGLONG>(count, position < size ? size - position : 0));
        if (n > 0)
            std::memcpy(dest, data + position, n);
        position += n;
        if (done != nullptr)
            *done = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override
    {
        LONGLONG from = 0;
        if (origin == STREAM_SEEK_CUR)
            from = static_cast<LONGLONG>(position);
        else if (origin == STREAM_SEEK_END)
            from = static_cast<LONGLONG>(size);
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // Before the start, or so far past the end that the position would overflow.
        if (move.QuadPart < -from || move.QuadPart > std::numeric_limits<LONGLONG>::max() - from)
            return STG_E_INVALIDFUNCTION;
        position = static_cast<ULONGLONG>(from + move.QuadPart);
        if (now != nullptr)
            now->QuadPart = position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override
    {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        *stat = {};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size;
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    const juce::uint8* data;
    const size_t size;
    Questions& questions;
    ULONGLONG position = 0;
};

// COM must be initialised on the calling thread; the framework does so on its message thread,
// other threads (tests, loading threads) may not have.
struct ComScope
{
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope()
    {
        if (SUCCEEDED(result))
            CoUninitialize();
    }
};

juce::Image decodeWithImagingComponent(const juce::uint8* data, size_t size, Format format, int maxSide,
                                       const std::function<bool()>& keepDecoding)
{
    ComScope com;
    Questions questions(keepDecoding);
    AskingStream stream(data, size, questions);
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()))))
        return {};
    // The decoder is chosen by the signature already checked, never by probing every codec the
    // system has installed (which might read formats the picker does not offer).
    const GUID& container = format == Format::png    ? GUID_ContainerFormatPng
                            : format == Format::jpeg ? GUID_ContainerFormatJpeg
                                                     : GUID_ContainerFormatGif;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoder(container, nullptr, decoder.out())) ||
        FAILED(decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand)))
        return {};
    ComPtr<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) ||
        !sideWithinCap(width, maxSide) || !sideWithinCap(height, maxSide))
        return {};
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return {};
    // Premultiplied BGRA is the framework's own ARGB layout.
    juce::Image image(juce::Image::ARGB, static_cast<int>(width), static_cast<int>(height), false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        const auto stride = static_cast<UINT>(pixels.lineStride);
        // Top to bottom in strips, asking between them: a decoder goes on from where the last
        // strip ended, and a whole picture in one call could not be stopped.
        for (UINT top = 0; top < height; top += stripRows)
        {
            const auto rows = std::min(stripRows, height - top);
            const WICRect strip{0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
            if (questions.stop() || FAILED(converter->CopyPixels(&strip, stride, stride * rows,
                                                                 pixels.getLinePointer(static_cast<int>(top)))))
                return {};
        }
    }
    return image;
}

#else

struct PngSource
{
    const juce::uint8* data;
    size_t size;
    const std::function<bool()>& keepDecoding;
    size_t position = 0;
};

struct PngSession
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source;

    explicit PngSession(PngSource s) : source(s) {}
    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;
    ~PngSession()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// Every error leaves the decode for good through the library's jump buffer, without a word.
[[noreturn]] void leavePng(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// libpng reads on after a warning (data after the last row, a chunk out of place), as the
// simplified API did; nothing is written to the console.
void pngQuiet(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep dest, size_t count)
{
    auto& source = static_cast<PngSession*>(png_get_io_ptr(png))->source;
    // Asked at every read too: a file can hold megabytes of empty image data chunks or deflate
    // blocks between two rows.
    if (count > source.size - source.position || stopAsked(source.keepDecoding))
        png_error(png, "cut short");
    std::memcpy(dest, source.data + source.position, count);
    source.position += count;
}

// setjmp's frame holds nothing with a destructor: the jump may leave it from inside the library.
// The full read API, not the simplified one: libpng 1.6's simplified read mixes up the rows of
// interlaced 16-bit pictures brought to 8 bits (up to every pixel wrong, by up to 255 levels).
bool readPngHeader(PngSession& s, int maxSide, bool& alpha)
{
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, leavePng, pngQuiet);
    if (s.png == nullptr)
        return false;
    if (setjmp(png_jmpbuf(s.png)) != 0)
        return false;
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr)
        return false;
    png_set_read_fn(s.png, &s, readPngBytes);
    png_read_info(s.png, s.info);
    const auto width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
    if (!sideWithinCap(width, maxSide) || !sideWithinCap(height, maxSide))
        return false;
    alpha = (png_get_color_type(s.png, s.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
            png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    // Gamma and colour profiles are not applied (their chunks are dropped), so samples are taken
    // as sRGB-encoded at every depth. Each 16-bit sample becomes the nearest 8-bit level,
    // round(v x 255 / 65535): one level off, either way, from the high byte the framework's
    // reader showed for some samples. Palette, grey and transparent-colour pictures become
    // BGR or BGRA, the framework's layouts.
    png_set_scale_16(s.png);
    png_set_expand(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
    return true;
}

bool readPngRows(PngSession& s, juce::Image::BitmapData& pixels, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(s.png)) != 0)
        return false;
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != rowBytes)
        return false;
    // The rows of each pass land in their place in the picture, which holds every pixel once the
    // last pass is read. The file is read as far as its last row, like the simplified API did.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < pixels.height; ++y)
        {
            if (stopAsked(s.source.keepDecoding))
                return false;
            png_read_row(s.png, pixels.getLinePointer(y), nullptr);
        }
    return true;
}

juce::Image decodePng(const juce::uint8* data, size_t size, int maxSide, const std::function<bool()>& keepDecoding)
{
    PngSession session(PngSource{data, size, keepDecoding});
    bool alpha = false;
    if (!readPngHeader(session, maxSide, alpha))
        return {};
    const int width = static_cast<int>(png_get_image_width(session.png, session.info));
    const int height = static_cast<int>(png_get_image_height(session.png, session.info));
    juce::Image image(alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    if (pixels.pixelStride != (alpha ? 4 : 3) ||
        !readPngRows(session, pixels, static_cast<size_t>(width) * static_cast<size_t>(pixels.pixelStride)))
        return {};
    if (alpha)
        for (int y = 0; y < height; ++y)
        {
            if (stopAsked(keepDecoding))
                return {};
            auto* row = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
            for (int x = 0; x < width; ++x)
                row[x].premultiply();
        }
    return image;
}

struct JpegSession
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    jpeg_source_mgr source{};
    std::jmp_buf leave{};
    bool created = false;
    const std::function<bool()>& keepDecoding;
    const juce::uint8* data;
    size_t size;
    size_t handedOver = 0;

    JpegSession(const juce::uint8* d, size_t n, const std::function<bool()>& keep)
        : keepDecoding(keep), data(d), size(n)
    {
    }
    JpegSession(const JpegSession&) = delete;
    JpegSession& operator=(const JpegSession&) = delete;
    ~JpegSession()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

// The library cannot carry on after an error: the decode is left for good.
[[noreturn]] void leaveJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegSession*>(info->client_data)->leave, 1);
}

// Warnings after which every pixel is still decoded from the file's own data. Cameras, phones,
// webcams, editing tools and scanners write such files, and every viewer draws them.
bool leavesEveryPixelDecoded(int messageCode)
{
    switch (messageCode)
    {
    // Bytes between two segments, or after the data of a scan or of a restart interval, before
    // the next marker. The library skips them once it has read every segment whole and decoded
    // every block of the scan or interval; no pixel comes from them.
    case JWRN_EXTRANEOUS_DATA:
    // A JFIF segment of a version other than 1.x. It holds only the pixel density and a
    // thumbnail, neither of which is drawn; the frame and scans are read the same.
    case JWRN_JFIF_MAJOR:
    // Spectral selection or successive approximation bytes other than 0, 63, 0, 0 in the scan
    // header of a sequential (not progressive) frame; some encoders write all zeroes there. A
    // sequential scan always codes every coefficient of every block whatever those bytes say,
    // and the library decodes it so: they are never used.
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Every other warning means pixels are missing or made up (the data ends early, a marker or a
// code no table holds inside a scan, restart markers out of order, a progression that refines
// what is already whole) or a guess (an unknown colour transform): the library would read on
// and draw something, but the file is refused.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && !leavesEveryPixelDecoded(info->err->msg_code))
        leaveJpeg(info);
}

void jpegQuiet(j_common_ptr) {}

// A progressive file can repeat scans over the whole picture a few bytes each; real files have
// about ten.
constexpr int maxJpegScans = 100;

// The library calls this before each row of blocks of every scan it reads ahead of the first
// output row (all the scans of a progressive file, from jpeg_start_decompress) and before each
// output row.
void jpegProgress(j_common_ptr common)
{
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > maxJpegScans ||
        stopAsked(reinterpret_cast<JpegSession*>(info->client_data)->keepDecoding))
        leaveJpeg(common);
}

// The file is handed to the library in windows of 64 KiB, asking between them: it passes over
// stray bytes before a marker without calling anything of ours, and a crafted file holds tens of
// megabytes of them. Past the end, as jpeg_mem_src does: a warning (which refuses the file), then
// an end-of-image marker.
boolean fillJpegInput(j_decompress_ptr info)
{
    auto& s = *static_cast<JpegSession*>(info->client_data);
    if (stopAsked(s.keepDecoding))
        leaveJpeg(reinterpret_cast<j_common_ptr>(info));
    if (s.handedOver < s.size)
    {
        const auto window = std::min(s.size - s.handedOver, bytesBetweenQuestions);
        s.source.next_input_byte = s.data + s.handedOver;
        s.source.bytes_in_buffer = window;
        s.handedOver += window;
        return TRUE;
    }
    static const JOCTET endOfImage[] = {0xff, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    s.source.next_input_byte = endOfImage;
    s.source.bytes_in_buffer = sizeof(endOfImage);
    return TRUE;
}

void skipJpegInput(j_decompress_ptr info, long count)
{
    auto& source = *info->src;
    if (count <= 0)
        return;
    while (static_cast<unsigned long>(count) > source.bytes_in_buffer)
    {
        count -= static_cast<long>(source.bytes_in_buffer);
        source.fill_input_buffer(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<size_t>(count);
}

void jpegSourceUnused(j_decompress_ptr) {}

// setjmp's frame holds nothing with a destructor: the jump may leave it from inside the library.
bool readJpegHeader(JpegSession& s, int maxSide)
{
    if (setjmp(s.leave) != 0)
        return false;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = leaveJpeg;
    s.errors.emit_message = jpegMessage;
    s.errors.output_message = jpegQuiet;
    s.info.client_data = &s;
    jpeg_create_decompress(&s.info);
    s.created = true;
    s.info.mem->max_memory_to_use = maxJpegWorkingBytes;
    s.progress.progress_monitor = jpegProgress;
    s.info.progress = &s.progress;
    s.source.init_source = jpegSourceUnused;
    s.source.fill_input_buffer = fillJpegInput;
    s.source.skip_input_data = skipJpegInput;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = jpegSourceUnused;
    s.info.src = &s.source;
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!sideWithinCap(s.info.image_width, maxSide) || !sideWithinCap(s.info.image_height, maxSide))
        return false;
    // The framework's RGB pixel layout; four-colour files come as CMYK (the library turns YCCK
    // into CMYK but neither into RGB) and are converted row by row.
    const bool fourColour = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
    s.info.out_color_space = fourColour ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&s.info);
    return s.info.output_width == s.info.image_width && s.info.output_height == s.info.image_height;
}

// One CMYK row as RGB: each channel is round(C x K / 255) of the stored values, taken as
// inverted inks (255 for no ink) as Photoshop writes them. libjpeg's djpeg, Pillow, ImageMagick
// and web browsers draw every four-colour file so, with an Adobe segment or without one (nothing
// else in the file says how its inks are stored): the picture looks as it does everywhere else.
void cmykRowToBgr(const JSAMPLE* cmyk, juce::uint8* bgr, JDIMENSION width)
{
    const auto level = [](int ink, int black) { return static_cast<juce::uint8>((ink * black + 127) / 255); };
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3)
    {
        bgr[0] = level(cmyk[2], cmyk[3]);
        bgr[1] = level(cmyk[1], cmyk[3]);
        bgr[2] = level(cmyk[0], cmyk[3]);
    }
}

// `cmykRow` holds one output row of four samples a pixel when the output is CMYK.
bool readJpegRows(JpegSession& s, juce::uint8* pixels, int lineStride, std::vector<JSAMPLE>& cmykRow)
{
    if (setjmp(s.leave) != 0)
        return false;
    jpeg_start_decompress(&s.info);
    const bool cmyk = s.info.out_color_space == JCS_CMYK;
    while (s.info.output_scanline < s.info.output_height)
    {
        auto* line = pixels + static_cast<size_t>(s.info.output_scanline) * static_cast<size_t>(lineStride);
        JSAMPROW row = cmyk ? cmykRow.data() : line;
        if (jpeg_read_scanlines(&s.info, &row, 1) != 1)
            return false;
        if (cmyk)
            cmykRowToBgr(cmykRow.data(), line, s.info.output_width);
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

juce::Image decodeJpeg(const juce::uint8* data, size_t size, int maxSide, const std::function<bool()>& keepDecoding)
{
    JpegSession session(data, size, keepDecoding);
    if (!readJpegHeader(session, maxSide))
        return {};
    juce::Image image(juce::Image::RGB, static_cast<int>(session.info.output_width),
                      static_cast<int>(session.info.output_height), false);
    std::vector<JSAMPLE> cmykRow;
    if (session.info.out_color_space == JCS_CMYK)
        cmykRow.resize(static_cast<size_t>(session.info.output_width) * 4);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride != 3 || !readJpegRows(session, pixels.data, pixels.lineStride, cmykRow))
            return {};
    }
    return image;
}

struct GifSource
{
    const juce::uint8* data;
    size_t size;
    const std::function<bool()>& keepDecoding;
    size_t position = 0;
};

// Asked at every read (a sub-block of at most 255 bytes) too: one row may hold megabytes of
// clear codes. Nothing read fails giflib's read.
int readGifBytes(GifFileType* gif, GifByteType* dest, int count)
{
    auto& source = *static_cast<GifSource*>(gif->UserData);
    if (stopAsked(source.keepDecoding))
        return 0;
    const auto n = std::min(static_cast<size_t>(std::max(count, 0)), source.size - source.position);
    std::memcpy(dest, source.data + source.position, n);
    source.position += n;
    return static_cast<int>(n);
}

// giflib checks the code size and the length of every line against the frame; the frame's own
// size and place (as giflib read them), and each pixel's palette index, are checked here.
juce::Image decodeGif(const juce::uint8* data, size_t size, int maxSide, const std::function<bool()>& keepDecoding)
{
    GifSource source{data, size, keepDecoding};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readGifBytes, &error);
    if (gif == nullptr)
        return {};
    struct Close
    {
        GifFileType* gif;
        ~Close()
        {
            int ignored = 0;
            DGifCloseFile(gif, &ignored);
        }
    } close{gif};

    int transparent = -1;
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return {};
        if (type == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return {};
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0)
                transparent = block[4];
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return {};
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return {}; // the end, or a record giflib does not know, before any frame
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return {};
        const GifImageDesc& frame = gif->Image;
        if (!sideWithinCap(frame.Width, maxSide) || !sideWithinCap(frame.Height, maxSide) || frame.Left < 0 ||
            frame.Top < 0 || frame.Left + frame.Width > gif->SWidth || frame.Top + frame.Height > gif->SHeight)
            return {};
        // A frame without a colour table of its own or a global one draws each index as that grey
        // level (0 black, 255 white), as Pillow does; the format leaves the colours to the
        // decoder then.
        const ColorMapObject* palette = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
        if (palette != nullptr && palette->Colors == nullptr)
            return {};

        juce::Image image(transparent >= 0 ? juce::Image::ARGB : juce::Image::RGB, frame.Width, frame.Height, true);
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        // Interlaced frames store every eighth row from 0, every eighth from 4, every fourth
        // from 2, then every second from 1.
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = frame.Interlace ? starts[pass] : 0; y < frame.Height; y += frame.Interlace ? steps[pass] : 1)
            {
                if (stopAsked(keepDecoding) || DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
                    return {};
                for (int x = 0; x < frame.Width; ++x)
                {
                    const int index = line[static_cast<size_t>(x)];
                    if (index == transparent)
                        continue; // left clear
                    // Black for an index beyond the table.
                    juce::PixelARGB colour(0xff, 0, 0, 0);
                    if (palette == nullptr)
                    {
                        const auto grey = static_cast<juce::uint8>(index);
                        colour = juce::PixelARGB(0xff, grey, grey, grey);
                    }
                    else if (index < palette->ColorCount)
                    {
                        const auto& c = palette->Colors[index];
                        colour = juce::PixelARGB(0xff, c.Red, c.Green, c.Blue);
                    }
                    pixels.setPixelColour(x, y, juce::Colour(colour));
                }
            }
        return image;
    }
}

#endif
} // namespace

juce::Image decode(const void* data, size_t size, int maxSide, const std::function<bool()>& keepDecoding)
{
    const auto* bytes = static_cast<const juce::uint8*>(data);
    const auto format = formatOf(bytes, size);
    if (format == Format::none || (format == Format::gif && !gifFirstFrameIsSound(bytes, size, keepDecoding)))
        return {};
    if (format == Format::png)
    {
        const auto chunks = pixelChunksOnly(bytes, size, keepDecoding);
        if (chunks.empty())
            return {};
#if JUCE_WINDOWS
        return decodeWithImagingComponent(chunks.data(), chunks.size(), format, maxSide, keepDecoding);
#else
        return decodePng(chunks.data(), chunks.size(), maxSide, keepDecoding);
#endif
    }
#if JUCE_WINDOWS
    return decodeWithImagingComponent(bytes, size, format, maxSide, keepDecoding);
#else
    switch (format)
    {
    case Format::png:
        break;
    case Format::jpeg:
        return decodeJpeg(bytes, size, maxSide, keepDecoding);
    case Format::gif:
        return decodeGif(bytes, size, maxSide, keepDecoding);
    case Format::none:
        break;
    }
    return {};
#endif
}
} // namespace BitmapDecoder
