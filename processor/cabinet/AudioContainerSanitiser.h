#pragma once

#include <juce_core/juce_core.h>
#include <string>

/// Checks an impulse-response file's container before any framework reader parses it, and
/// rebuilds WAV and AIFF files as a minimal copy the framework's readers take as they are.
///
/// - RIFF and RF64 WAVE: walked chunk by chunk to the file's end, whatever the outer (RIFF or ds64)
///   size says (word-aligned; a chunk that runs past the file's end is not followed); `fmt ` must
///   be whole and give integer PCM of 1 to 32 bits or IEEE float of 32 or 64 bits (also as
///   WAVE_FORMAT_EXTENSIBLE), 1 or 2 channels and a rate the reader accepts. An integer sample
///   takes (bits + 7) / 8 bytes and is read whole, as libsndfile reads it: 20 bits are a 24-bit
///   sample, 12 bits a 16-bit one, and valid bits under the bits field change nothing. Byte rate
///   and block align are not checked: a frame is channels x bytes per sample, except 24-bit plain
///   PCM with a block align of 4 per channel (each sample in a 4-byte block, low or high three
///   bytes). An
///   empty `data` chunk in a RIFF of size 8 (a file its writer never closed) runs to the end.
///   The copy is a plain RIFF holding `fmt ` (16 bytes, consistent) and `data` only.
/// - AIFF and AIFC (FORM): walked likewise, whatever the FORM size says; `COMM` must give 1 or 2
///   channels, a rate the reader accepts, and integer samples of 1 .. 32 bits (NONE, twos, sowt)
///   or float (fl32 with 32 bits, fl64 with 64 bits). Every whole frame `SSND` holds is read,
///   whatever `COMM`'s frame count says; an `SSND` size under 8 (never filled in) runs to the end.
///   The copy is a FORM AIFC holding `COMM` and `SSND` (offset 0) only.
/// - 64-bit float samples are narrowed to 32-bit float in the copy (the framework reads no
///   64-bit samples); integer AIFF samples of other widths than 8, 16, 24, 32 are given their
///   storage width, which reads the same left-justified values.
/// - Sample data cut short by the file's end keeps the whole frames that are there.
/// - FLAC is taken as it is (its decoder checks its own frames); Ogg and anything else are refused.
///
/// No metadata chunk is parsed or copied, so none can size an allocation or steer a loop.
/// Allocates at most the size of the file (the copy); any thread.
class AudioContainerSanitiser
{
public:
    enum class Container
    {
        wav,
        aiff,
        flac
    };

    struct Result
    {
        Container container = Container::wav;
        /// The rebuilt file for WAV and AIFF; empty for FLAC, which is read from the original.
        std::string bytes;
        /// Empty when the file may be handed to the framework's reader for `container`; else why
        /// not, without the file's name.
        juce::String error;

        bool ok() const noexcept { return error.isEmpty(); }
    };

    /// `file` is the whole file. May throw std::bad_alloc while building the copy.
    static Result sanitise(const std::string& file);
};
