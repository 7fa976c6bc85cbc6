#pragma once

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

/// Largest SVG file accepted, in bytes, checked before a byte is read: the whole text is parsed
/// into a tree several times its size. Real drawings stay far below.
constexpr juce::int64 maxSvgBytes = 8 * 1024 * 1024;

/// Width and height that decoding the stream would allocate, read from the PNG, JPEG or GIF
/// header alone (for a GIF, also every frame descriptor before the first frame's pixels); none
/// when the stream is none of those formats or its header is cut short. Reads from the current
/// position.
std::optional<juce::Point<int>> readDimensions(juce::InputStream& in);

/// The picture of a PNG, JPEG or GIF file, or an SVG file drawn at its own size from its own
/// shapes (its <image> elements, embedded or linked, are left out: nothing else is read or
/// decoded); a null image when the file is missing, does not decode, is wider or taller than
/// maxSide, or is an SVG file larger than maxSvgBytes.
juce::Image load(const juce::File& file);
} // namespace BackgroundImageReader
