#pragma once

#include <cstdlib>
#include <juce_graphics/juce_graphics.h>
#include <vector>

#if JUCE_LINUX
#include <cstdio>
#include <jpeglib.h>
#endif

namespace jpegtest
{
/// The colour of pixel (x, y) in every JPEG the tests write: smooth within 64 pixels, with an edge
/// where a channel wraps.
inline juce::Colour jpegColour(int x, int y)
{
    return juce::Colour(static_cast<juce::uint8>(40 + x * 4), static_cast<juce::uint8>(30 + y * 6),
                        static_cast<juce::uint8>(160 - x * 2));
}

#if JUCE_LINUX
/// libjpeg's compression of a width x height picture of `components` samples a pixel in
/// `space`, at quality 95: `configure(info)` runs after the defaults, `fill(y, row)` writes row y's
/// width x components samples.
template <typename Configure, typename Fill>
std::vector<juce::uint8> libjpegCompress(int width, int height, int components, J_COLOR_SPACE space,
                                         Configure&& configure, Fill&& fill)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    configure(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width * components));
    for (int y = 0; y < height; ++y)
    {
        fill(y, row.data());
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<juce::uint8> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

/// A JPEG of jpegColour's picture written by libjpeg at quality 95 (the framework writes baseline
/// colour files only): grey or colour, baseline or progressive (libjpeg's standard scans, or each
/// AC coefficient of each component in a scan of its own), with restart markers every
/// `restartRows` rows of blocks, Huffman or arithmetic coded.
inline std::vector<juce::uint8> libjpegFile(int width, int height, bool grey, bool progressive,
                                            bool scanPerCoefficient = false, int restartRows = 0,
                                            bool arithmetic = false)
{
    const int components = grey ? 1 : 3;
    std::vector<jpeg_scan_info> scans;
    const auto configure = [&](jpeg_compress_struct& info)
    {
        info.restart_in_rows = restartRows;
        info.arith_code = arithmetic ? TRUE : FALSE;
        if (progressive)
            jpeg_simple_progression(&info);
        if (scanPerCoefficient)
        {
            scans.push_back(jpeg_scan_info{components, {0, 1, 2, 0}, 0, 0, 0, 0});
            for (int c = 0; c < components; ++c)
                for (int k = 1; k < 64; ++k)
                    scans.push_back(jpeg_scan_info{1, {c, 0, 0, 0}, k, k, 0, 0});
            info.scan_info = scans.data();
            info.num_scans = static_cast<int>(scans.size());
        }
    };
    const auto fill = [&](int y, JSAMPLE* row)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = jpegColour(x, y);
            if (grey)
                row[x] = c.getGreen();
            else
            {
                row[3 * x] = c.getRed();
                row[3 * x + 1] = c.getGreen();
                row[3 * x + 2] = c.getBlue();
            }
        }
    };
    return libjpegCompress(width, height, components, grey ? JCS_GRAYSCALE : JCS_RGB, configure, fill);
}
#endif
} // namespace jpegtest
