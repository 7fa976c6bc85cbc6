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
/// A JPEG of jpegColour's picture written by libjpeg at quality 95 (the framework writes baseline
/// colour files only): grey or colour, baseline or progressive (libjpeg's standard scans, or each
/// AC coefficient of each component in a scan of its own), with restart markers every
/// `restartRows` rows of blocks, Huffman or arithmetic coded.
inline std::vector<juce::uint8> libjpegFile(int width, int height, bool grey, bool progressive,
                                            bool scanPerCoefficient = false, int restartRows = 0,
                                            bool arithmetic = false)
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
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    info.restart_in_rows = restartRows;
    info.arith_code = arithmetic ? TRUE : FALSE;
    if (progressive)
        jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> scans;
    if (scanPerCoefficient)
    {
        const int components = info.input_components;
        scans.push_back(jpeg_scan_info{components, {0, 1, 2, 0}, 0, 0, 0, 0});
        for (int c = 0; c < components; ++c)
            for (int k = 1; k < 64; ++k)
                scans.push_back(jpeg_scan_info{1, {c, 0, 0, 0}, k, k, 0, 0});
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width * info.input_components));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto c = jpegColour(x, y);
            if (grey)
                row[static_cast<size_t>(x)] = c.getGreen();
            else
            {
                row[static_cast<size_t>(3 * x)] = c.getRed();
                row[static_cast<size_t>(3 * x + 1)] = c.getGreen();
                row[static_cast<size_t>(3 * x + 2)] = c.getBlue();
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<juce::uint8> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}
#endif
} // namespace jpegtest
