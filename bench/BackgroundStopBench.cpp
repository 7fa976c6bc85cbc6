// How long the editor's background loader takes to stop a bitmap decode of an 8192 x 8192
// picture (the size cap) when the editor closes, per format: the loader starts loading the file
// from disk and is destroyed at points spread evenly over the whole load; the time measured is
// the destructor's (it raises the stop and joins the loading thread). Run it pinned to one core,
// alone and beside three busy loops on that core (a busy machine), e.g. `taskset -c 6`.
// Counters: worst_ms and mean_ms of the destructor; of that, worst_noticed_ms and
// mean_noticed_ms until the decoder's first answer to stop, worst_left_ms and mean_left_ms until
// the reader had left the decode and freed what it held; whole_load_ms, a load left to its end;
// longest_gap_ms, the longest time between two of the decoder's questions whether to go on. The
// reader is BackgroundImageReader::load's for a bitmap, with its question timed.

#include "editor/background/BackgroundImageReader.h"
#include "editor/background/BackgroundLoader.h"
#include "processor/files/RegularFileReader.h"
#include "tests/editor/background/JpegTestFiles.h"

#include <benchmark/benchmark.h>

#if JUCE_LINUX
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gif_lib.h>
#include <map>
#include <png.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<juce::uint8>;
constexpr int side = 8192;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void appendPngBytes(png_structp png, png_bytep data, size_t count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Smooth colours and alpha, which the PNG filters and deflate shrink well below the file limit.
Bytes pngFile(bool interlaced)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPngBytes, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    std::vector<png_byte> pixels(static_cast<size_t>(side) * side * 4);
    std::vector<png_bytep> rows(side);
    for (int y = 0; y < side; ++y)
    {
        rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * side * 4;
        for (int x = 0; x < side; ++x)
        {
            const auto c = jpegtest::jpegColour(x, y);
            auto* p = rows[static_cast<size_t>(y)] + 4 * x;
            p[0] = c.getRed(), p[1] = c.getGreen(), p[2] = c.getBlue(), p[3] = static_cast<png_byte>(x / 32 + y / 64);
        }
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

int appendGifBytes(GifFileType* gif, const GifByteType* data, int count)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// Sixteen colours in bands, interlaced.
Bytes gifFile()
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 16),
                      static_cast<GifByteType>(i * 7)};
    ColorMapObject* palette = GifMakeMapObject(16, colours);
    EGifPutScreenDesc(gif, side, side, 4, 0, palette);
    EGifPutImageDesc(gif, 0, 0, side, side, true, nullptr);
    std::vector<GifPixelType> line(side);
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < side; y += steps[pass])
        {
            for (int x = 0; x < side; ++x)
                line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x / 97 + y / 61) % 16);
            EGifPutLine(gif, line.data(), side);
        }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(palette);
    return out;
}

enum Format
{
    png,
    interlacedPng,
    jpeg,
    progressiveJpeg,
    interlacedGif
};

const juce::File& fileOf(Format format)
{
    static std::map<Format, std::unique_ptr<juce::TemporaryFile>> files;
    auto& file = files[format];
    if (file == nullptr)
    {
        const Bytes bytes = format == png               ? pngFile(false)
                            : format == interlacedPng   ? pngFile(true)
                            : format == jpeg            ? jpegtest::libjpegFile(side, side, false, false)
                            : format == progressiveJpeg ? jpegtest::libjpegFile(side, side, false, true)
                                                        : gifFile();
        const char* extension = format == png || format == interlacedPng ? ".png"
                                : format == interlacedGif                ? ".gif"
                                                                         : ".jpg";
        file = std::make_unique<juce::TemporaryFile>(extension);
        file->getFile().replaceWithData(bytes.data(), bytes.size());
    }
    return file->getFile();
}

void BM_BackgroundLoaderStop(benchmark::State& state, Format format)
{
    const auto& file = fileOf(format);
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);

    // A whole decode, timing each of the decoder's questions; then a whole load.
    auto last = Clock::now();
    double longestGap = 0;
    const auto decoded = BackgroundImageReader::decodeBitmap(
        bytes.getData(), bytes.getSize(),
        [&]
        {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return true;
        });
    const auto loadStart = Clock::now();
    const auto loaded = BackgroundImageReader::load(file);
    const auto wholeLoad = millisecondsSince(loadStart);
    if (!decoded.isValid() || !loaded.isValid())
    {
        state.SkipWithError("the picture does not decode");
        return;
    }

    const auto points = static_cast<double>(state.max_iterations);
    double worst = 0, total = 0, worstNoticed = 0, totalNoticed = 0, worstLeft = 0, totalLeft = 0;
    int point = 0;
    for (auto _ : state)
    {
        std::atomic<Clock::rep> noticed{0}, left{0};
        auto loader = std::make_unique<BackgroundLoader>(
            SvgBackgroundReader::View{},
            [&](const juce::File& f, const SvgBackgroundReader::View&, const StopSignal& stop)
            {
                const auto keepReading = [&]
                {
                    if (!stop.raised())
                        return true;
                    if (noticed.load() == 0)
                        noticed = Clock::now().time_since_epoch().count();
                    return false;
                };
                const auto read =
                    RegularFileReader::read(f.getFullPathName(), BackgroundImageReader::maxBitmapBytes, keepReading);
                auto picture =
                    read.ok() ? BackgroundImageReader::decodeBitmap(read.bytes.data(), read.bytes.size(), keepReading)
                              : juce::Image();
                left = Clock::now().time_since_epoch().count();
                return picture;
            });
        loader->load(file);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wholeLoad * (point++ + 0.5) / points));
        const auto start = Clock::now();
        loader.reset();
        const auto stopped = millisecondsSince(start);
        const auto after = [&](const std::atomic<Clock::rep>& at)
        {
            return std::max(
                0.0, std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(at.load())) - start)
                         .count());
        };
        state.SetIterationTime(stopped / 1000.0);
        worst = std::max(worst, stopped);
        total += stopped;
        worstNoticed = std::max(worstNoticed, after(noticed));
        totalNoticed += after(noticed);
        worstLeft = std::max(worstLeft, after(left));
        totalLeft += after(left);
    }
    state.counters["worst_ms"] = worst;
    state.counters["mean_ms"] = total / points;
    state.counters["worst_noticed_ms"] = worstNoticed;
    state.counters["mean_noticed_ms"] = totalNoticed / points;
    state.counters["worst_left_ms"] = worstLeft;
    state.counters["mean_left_ms"] = totalLeft / points;
    state.counters["whole_load_ms"] = wholeLoad;
    state.counters["longest_gap_ms"] = longestGap;
}

BENCHMARK_CAPTURE(BM_BackgroundLoaderStop, png, png)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackgroundLoaderStop, interlaced_png, interlacedPng)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackgroundLoaderStop, jpeg, jpeg)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackgroundLoaderStop, progressive_jpeg, progressiveJpeg)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BackgroundLoaderStop, interlaced_gif, interlacedGif)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
#endif
