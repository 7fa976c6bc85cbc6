#pragma once

#include "editor/background/StopSignal.h"
#include "editor/background/SvgBackgroundReader.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

/// Reads background pictures, refusing any whose pixels would not fit the size cap before a
/// single pixel is decoded: the path of a picture travels inside shared presets, so a crafted or
/// huge file must not be able to exhaust memory.
namespace BackgroundImageReader
{
/// Largest width or height accepted, in pixels: admits every real screen-sized picture (8K
/// screens are 7680 wide) while capping one decoded ARGB image at 256 MiB.
constexpr int maxSide = 8192;

/// Largest SVG file accepted, in bytes, checked on the opened file and while reading: the whole
/// text is parsed into a tree several times its size. Real drawings stay far below.
constexpr juce::int64 maxSvgBytes = 8 * 1024 * 1024;

/// Largest PNG, JPEG or GIF file accepted, in bytes, checked the same way: the file is held whole
/// while it decodes. Far above any real picture within the size cap (an 8192 x 8192 photograph
/// is a few tens of megabytes even at the highest JPEG quality).
constexpr juce::int64 maxBitmapBytes = 64 * 1024 * 1024;

/// Width and height that decoding the stream would allocate, read from the PNG, JPEG or GIF
/// header alone (for a GIF, also every frame descriptor before the first frame's pixels); none
/// when the stream is none of those formats or its header is cut short. Reads from the current
/// position.
std::optional<juce::Point<int>> readDimensions(juce::InputStream& in);

/// The picture of a PNG, JPEG or GIF file held whole in memory (`size` bytes at `data`), refused
/// as `load` refuses it: a null image when the bytes are damaged or none of these formats, or
/// when the header claims a side over maxSide (checked before any pixel buffer is made). Also
/// null once `keepDecoding` (may be empty) answers false: it is asked all along the decode, as
/// BitmapDecoder::decode tells, and must not throw.
juce::Image decodeBitmap(const void* data, size_t size, const std::function<bool()>& keepDecoding = {});

/// The picture of a PNG, JPEG or GIF file (a GIF's first frame), or of an SVG file drawn by the
/// helper program through SvgRenderProcess, placed in `view` (refused when the helper is missing,
/// refuses it, passes its limits, or fails). The file is opened once and read whole before
/// anything is decoded. A null image when the path is not a regular file (a FIFO or device is
/// never waited on), the file is larger than its byte limit, is damaged or does not decode, or is
/// wider or taller than maxSide (checked from the header before any pixel buffer is made), or
/// once `stop` (may be null) is raised: reading or decoding stops within a row of the picture,
/// and a running helper is ended at once. Not the message thread: it waits on the file and the
/// helper.
juce::Image load(const juce::File& file, const SvgBackgroundReader::View& view = {}, const StopSignal* stop = nullptr);
} // namespace BackgroundImageReader
