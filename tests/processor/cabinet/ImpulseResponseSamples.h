/*
 * Builds valid impulse-response files in memory for the formats in its table, all carrying the
 * same 301-frame decaying response at 44100 Hz. WAV, RF64, AIFF and AIFC files are laid out as
 * chunks in an AudioFileBuilder and then assembled, with optional metadata chunks placed before or
 * after the sample data. A caller that passes its own builder can read that chunk layout
 * afterwards. FLAC files come from the framework's encoder, with a comment block and a padding
 * block spliced in after its own metadata. The mutation test looks these formats up by name and
 * damages the bytes they produce.
 */
#pragma once

#include "AudioFileBuilder.h"

#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>
#include <string>
#include <vector>

namespace orvel::test
{
/// Valid impulse-response files of every container the reader takes, built in memory, with
/// metadata chunks of the kinds real files carry placed before or after the sample data.
struct ImpulseResponseSamples
{
    // Selects the container and header variant; flac goes through its own path in build.
    enum class Kind
    {
        wav,
        wavExtensible,
        rf64,
        aiff,
        aifc,
        flac
    };

    // Sets where metadata goes relative to the sample data. For FLAC, after is treated like
    // before, because flac inserts its blocks ahead of the frames in both cases.
    enum class Metadata
    {
        none,
        before,
        after
    };

    // One row of the table: a unique name, the container, the sample encoding and the channel
    // count.
    struct Format
    {
        const char* name;
        Kind kind;
        AudioFileBuilder::Encoding encoding;
        int channels;
        const char* compression = nullptr; // AIFC only
    };

    static constexpr int frames = 301;
    static constexpr std::uint32_t rate = 44100;

    /// A decaying response, interleaved, below full scale.
    static std::vector<float> response(int channels)
    {
        std::vector<float> x((size_t) (frames * channels));
        // Each sample is 0.9 · e^(−i/50) · cos(0.37i + ch); every third frame is kept as is and
        // the others are scaled by −0.6, so magnitudes never exceed 0.9 and the channels differ
        // only in phase. Example: frame 0 is 0.9, and frame 1 of channel 0 is about 0.9 · 0.980 ·
        // 0.932 · −0.6 ≈ −0.49.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
                x[(size_t) (i * channels + ch)] =
                    (float) (0.9 * std::exp(-i / 50.0) * std::cos(0.37 * i + ch) * (i % 3 == 0 ? 1.0 : -0.6));
        return x;
    }

    // Metadata chunks of the kinds found in real WAV files, two of them LIST chunks. Every size
    // and number is little-endian.
    static std::vector<AudioFileBuilder::Chunk> wavMetadata()
    {
        using B = AudioFileBuilder;
        std::string info = "INFOINAM";
        B::le(info, 8, 4);
        info += "Cab 4x12";
        std::string cue;
        // Adds one cue point with id 1, position 0, chunk id data, chunk start 0, block start 0
        // and sample offset 100.
        B::le(cue, 1, 4);
        for (const std::uint64_t v : {1u, 0u})
            B::le(cue, v, 4);
        cue += "data";
        for (const std::uint64_t v : {0u, 0u, 100u})
            B::le(cue, v, 4);
        std::string adtl = "adtllabl";
        // Adds a labl sub-chunk of 24 bytes: the 4-byte cue id 1 and a 20-byte label ending in a
        // NUL.
        B::le(adtl, 24, 4);
        B::le(adtl, 1, 4);
        adtl += std::string("Cabinet peak marker\0", 20);
        std::string sampler;
        // Nine zeroed sampler words, except the third, which is the sample period in nanoseconds:
        // 1e9 / 44100 ≈ 22675.
        for (int i = 0; i < 9; ++i)
            B::le(sampler, i == 2 ? 22675u : 0u, 4);
        // A 602-byte bext body that is zero except for its first twelve bytes.
        std::string broadcast(602, '\0');
        broadcast.replace(0, 12, "Orvel tests ");
        return {{"LIST", info}, {"cue ", cue}, {"LIST", adtl}, {"smpl", sampler}, {"bext", broadcast}};
    }

    // AIFF-family metadata, big-endian: a name, one marker, one comment linked to that marker, and
    // an instrument chunk.
    static std::vector<AudioFileBuilder::Chunk> aiffMetadata()
    {
        using B = AudioFileBuilder;
        std::string marker;
        // One marker with id 1 at frame 100, named by a Pascal string padded to an even length: a
        // count byte, four letters and one pad byte.
        B::be(marker, 1, 2);
        B::be(marker, 1, 2);
        B::be(marker, 100, 4);
        marker += std::string("\x04Peak\0", 6);
        std::string comment;
        // One comment with timestamp 0, linked to marker 1, holding four bytes of text.
        B::be(comment, 1, 2);
        B::be(comment, 0, 4);
        B::be(comment, 1, 2);
        B::be(comment, 4, 2);
        comment += "Note";
        std::string instrument(20, '\0');
        // Byte 0 of the instrument body is the base note, set here to 60.
        instrument[0] = 60;
        return {{"NAME", "Cab 4x12"}, {"MARK", marker}, {"COMT", comment}, {"INST", instrument}};
    }

    /// The file's bytes. `builder` (optional) keeps the chunk layout for WAV and AIFF.
    static std::string build(const Format& format, Metadata metadata, AudioFileBuilder* builder = nullptr)
    {
        if (format.kind == Kind::flac)
            return flac(format, metadata);

        AudioFileBuilder local;
        // A caller's builder is reused, so its chunk list is cleared first. Afterwards it holds
        // the layout of the returned bytes.
        auto& b = builder != nullptr ? *builder : local;
        const auto samples = response(format.channels);
        const auto aiffLike = format.kind == Kind::aiff || format.kind == Kind::aifc;
        std::vector<AudioFileBuilder::Chunk> head, tail;
        // extra refers to either head or tail; with Metadata::none both stay empty.
        auto& extra = metadata == Metadata::before ? head : tail;
        if (metadata != Metadata::none)
            extra = aiffLike ? aiffMetadata() : wavMetadata();

        b.chunks.clear();
        if (aiffLike)
        {
            b.container =
                format.kind == Kind::aiff ? AudioFileBuilder::Container::aiff : AudioFileBuilder::Container::aifc;
            b.chunks.push_back({"COMM", AudioFileBuilder::aiffCommon(format.channels, frames, format.encoding.bits,
                                                                     rate, format.compression)});
        }
        else
        {
            b.container =
                format.kind == Kind::rf64 ? AudioFileBuilder::Container::rf64 : AudioFileBuilder::Container::riff;
            b.chunks.push_back({"fmt ", AudioFileBuilder::wavFormat(format.channels, rate, format.encoding,
                                                                    format.kind == Kind::wavExtensible)});
        }
        // The chunk order is: format chunk, leading metadata, samples, trailing metadata.
        b.chunks.insert(b.chunks.end(), head.begin(), head.end());
        auto data = AudioFileBuilder::sampleBytes(samples, format.encoding, !aiffLike);
        if (aiffLike)
            data = std::string(8, '\0') + data;
        b.chunks.push_back({aiffLike ? "SSND" : "data", data});
        b.chunks.insert(b.chunks.end(), tail.begin(), tail.end());
        return b.assemble();
    }

    /// FLAC written by the framework's encoder; metadata blocks (a comment and padding) can only
    /// come before the frames.
    static std::string flac(const Format& format, Metadata metadata)
    {
        juce::MemoryBlock block;
        {
            // Integers, left-justified in 32 bits, as the writer takes them: no float rounding.
            const auto samples = response(format.channels);
            // scale is 2^(bits−1). Each sample is multiplied by scale − 1, rounded, and then
            // shifted left by 32 − bits. Example for 16 bits: 0.9 · 32767 ≈ 29490, which is then
            // shifted left by 16.
            const auto scale = std::ldexp(1.0, format.encoding.bits - 1);
            std::vector<std::vector<int>> channels((size_t) format.channels, std::vector<int>((size_t) frames));
            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < format.channels; ++ch)
                    channels[(size_t) ch][(size_t) i] =
                        (int) std::round((double) samples[(size_t) (i * format.channels + ch)] * (scale - 1.0)) *
                        (1 << (32 - format.encoding.bits));
            std::vector<const int*> pointers;
            for (const auto& channel : channels)
                pointers.push_back(channel.data());
            // The writer's array of channel pointers ends with a null pointer.
            pointers.push_back(nullptr);
            juce::FlacAudioFormat flacFormat;
            // The writer owns the stream. The enclosing braces destroy the writer before block is
            // read, so the encoder has finished the file by then.
            std::unique_ptr<juce::AudioFormatWriter> writer(
                flacFormat.createWriterFor(new juce::MemoryOutputStream(block, false), rate, (unsigned) format.channels,
                                           format.encoding.bits, {}, 0));
            // Returns an empty string if the encoder cannot be created; the mutation test then
            // fails its size assertion.
            if (writer == nullptr)
                return {};
            writer->write(pointers.data(), frames);
        }
        std::string bytes(static_cast<const char*>(block.getData()), block.getSize());
        // Without metadata, or when the file is too short to hold a block header after the marker,
        // the encoder's bytes are returned unchanged.
        if (metadata == Metadata::none || bytes.size() < 8)
            return bytes;

        // Walk the metadata blocks to the last one, clear its flag, and add ours after it.
        std::size_t pos = 4;
        // last keeps the start of the final block reached, and pos ends where the frames begin.
        std::size_t last = pos;
        while (pos + 4 <= bytes.size())
        {
            last = pos;
            const auto length = ((std::size_t)(std::uint8_t) bytes[pos + 1] << 16) |
                                ((std::size_t)(std::uint8_t) bytes[pos + 2] << 8) | (std::uint8_t) bytes[pos + 3];
            const bool isLast = ((std::uint8_t) bytes[pos] & 0x80) != 0;
            pos += 4 + length;
            if (isLast)
                break;
        }
        // Clears the old last block's flag, because the padding block added below takes that role.
        bytes[last] = (char) ((std::uint8_t) bytes[last] & 0x7f);
        std::string comment;
        // A Vorbis comment body, little-endian: the vendor length 5 and vendor name, then one
        // comment of 14 bytes.
        AudioFileBuilder::le(comment, 5, 4);
        comment += "Orvel";
        AudioFileBuilder::le(comment, 1, 4);
        AudioFileBuilder::le(comment, 14, 4);
        comment += "TITLE=Cab 4x12";
        std::string blocks;
        // Block type 4 without the last flag, then type 1 (padding) with the flag set, written as
        // 0x81. Both lengths are 24-bit big-endian.
        blocks.push_back(4);
        AudioFileBuilder::be(blocks, comment.size(), 3);
        blocks += comment;
        blocks.push_back((char) 0x81);
        AudioFileBuilder::be(blocks, 64, 3);
        blocks += std::string(64, '\0');
        // Inserts the blocks where the frames start, so they become the last metadata before the
        // audio.
        bytes.insert(pos, blocks);
        return bytes;
    }

    static const std::vector<Format>& formats()
    {
        using E = AudioFileBuilder::Encoding;
        // Built once, on the first call. The mutation test looks entries up by their names.
        static const std::vector<Format> table{
            {"WAV 16-bit mono", Kind::wav, E{16, false, false}, 1},
            {"WAV 24-bit stereo", Kind::wav, E{24, false, false}, 2},
            {"WAV 8-bit mono", Kind::wav, E{8, false, false}, 1},
            {"WAV 32-bit float stereo", Kind::wav, E{32, true, false}, 2},
            {"WAV 64-bit float mono", Kind::wav, E{64, true, false}, 1},
            {"WAV extensible 24-bit stereo", Kind::wavExtensible, E{24, false, false}, 2},
            {"WAV extensible float mono", Kind::wavExtensible, E{32, true, false}, 1},
            {"RF64 16-bit stereo", Kind::rf64, E{16, false, false}, 2},
            {"AIFF 16-bit stereo", Kind::aiff, E{16, false, true}, 2},
            {"AIFC NONE 24-bit mono", Kind::aifc, E{24, false, true}, 1, "NONE"},
            {"AIFC sowt 16-bit stereo", Kind::aifc, E{16, false, false}, 2, "sowt"},
            {"AIFC fl32 stereo", Kind::aifc, E{32, true, true}, 2, "fl32"},
            {"AIFC fl64 mono", Kind::aifc, E{64, true, true}, 1, "fl64"},
            {"FLAC 16-bit stereo", Kind::flac, E{16, false, false}, 2},
            {"FLAC 24-bit mono", Kind::flac, E{24, false, false}, 1},
        };
        return table;
    }
};
} // namespace orvel::test
