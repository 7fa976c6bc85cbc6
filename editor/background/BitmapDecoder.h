#pragma once

#include <cstddef>
#include <functional>
#include <juce_graphics/juce_graphics.h>

/// Decodes PNG, JPEG and GIF pictures held whole in memory, treating every byte as hostile: a
/// damaged or crafted file comes back as a null image, never as a crash, a hang or an allocation
/// beyond what the size cap allows. Linux decodes with the system's libpng, libjpeg and giflib;
/// Windows with the Windows Imaging Component. Message thread or any other: nothing is shared
/// between calls.
namespace BitmapDecoder
{
/// Largest amount of working memory the JPEG decoder may take besides the picture itself:
/// enough for a progressive picture at the size cap, whose coefficients are held whole.
constexpr long maxJpegWorkingBytes = 512L * 1024 * 1024;

/// The picture in `data` (`size` bytes), chosen by its signature: PNG, JPEG or GIF (for a GIF,
/// its first frame at the frame's own size, which must lie inside the logical screen). A null
/// image when the bytes are none of these, are damaged anywhere up to the last pixel, or when
/// the width or height in the header is 0 or above `maxSide`; that check comes before any pixel
/// buffer is made. On Linux pictures with alpha (or a transparent colour) come back as ARGB,
/// others as RGB; on Windows all as ARGB.
///
/// `keepDecoding` (may be empty) is asked all along the decode, on the calling thread: between
/// rows of pixels, between reads of the file's bytes and, for a progressive JPEG, between rows of
/// blocks of each scan. Once it answers false it is not asked again, everything the decode holds
/// is freed and the image is null. It must not throw. On Linux the work between two questions is
/// at most one row of the picture (one row of blocks of one scan in a JPEG) or one read of the
/// file. On Windows it is one strip of 16 rows, or what the Imaging Component does between two
/// reads of the file inside one call: Wine's decoders, for one, decode the whole picture while
/// they initialise, and turn a progressive JPEG's coefficients into pixels after the last read.
juce::Image decode(const void* data, size_t size, int maxSide, const std::function<bool()>& keepDecoding = {});
} // namespace BitmapDecoder
