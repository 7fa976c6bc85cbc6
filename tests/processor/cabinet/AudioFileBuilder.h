#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvel::test
{
/// Builds WAV (RIFF, RF64) and AIFF/AIFC files byte by byte from a list of chunks, so a test can
/// put metadata anywhere and give any field any value. Sizes are filled in as a writer would;
/// `chunkStarts` gives where each chunk's id begins in the assembled file (after the container's
/// 12-byte header, and after RF64's ds64 chunk).
struct AudioFileBuilder
{
    enum class Container
    {
        riff,
        rf64,
        aiff,
        aifc
    };

    struct Chunk
    {
        std::string id;
        std::string body;
    };

    /// How the samples are stored: integer bits 8..32 (8-bit WAV is unsigned), or float 32/64.
    struct Encoding
    {
        int bits = 16;
        bool floating = false;
        bool bigEndian = false;
    };

    Container container = Container::riff;
    std::vector<Chunk> chunks;
    std::vector<std::size_t> chunkStarts;

    static void le(std::string& out, std::uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back((char) ((v >> (8 * i)) & 0xff));
    }

    static void be(std::string& out, std::uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back((char) ((v >> (8 * i)) & 0xff));
    }

    bool bigEndian() const { return container == Container::aiff || container == Container::aifc; }

    std::string assemble()
    {
        std::string body;
        chunkStarts.clear();
        const std::size_t headerSize = container == Container::rf64 ? 12 + 36 : 12;
        std::uint64_t dataSize = 0;
        for (const auto& chunk : chunks)
        {
            chunkStarts.push_back(headerSize + body.size());
            body += chunk.id;
            const auto rf64Data = container == Container::rf64 && chunk.id == "data";
            if (rf64Data)
                dataSize = chunk.body.size();
            if (bigEndian())
                be(body, chunk.body.size(), 4);
            else
                le(body, rf64Data ? 0xffffffffu : chunk.body.size(), 4);
            body += chunk.body;
            if (chunk.body.size() % 2 != 0)
                body.push_back(0);
        }

        std::string out;
        switch (container)
        {
        case Container::riff:
            out = "RIFF";
            le(out, 4 + body.size(), 4);
            out += "WAVE";
            break;
        case Container::rf64:
            out = "RF64";
            le(out, 0xffffffffu, 4);
            out += "WAVEds64";
            le(out, 28, 4);
            le(out, 4 + 36 + body.size(), 8);
            le(out, dataSize, 8);
            le(out, 0, 8); // sample count: unused by readers of PCM
            le(out, 0, 4); // no table
            break;
        case Container::aiff:
        case Container::aifc:
            out = "FORM";
            be(out, 4 + body.size(), 4);
            out += container == Container::aiff ? "AIFF" : "AIFC";
            break;
        }
        return out + body;
    }

    /// `fmt ` body: tag 1 (PCM) or 3 (float), or WAVE_FORMAT_EXTENSIBLE around either.
    static std::string wavFormat(int channels, std::uint32_t rate, const Encoding& encoding, bool extensible = false)
    {
        std::string f;
        const int tag = encoding.floating ? 3 : 1;
        const auto blockAlign = (std::uint32_t)(channels * encoding.bits / 8);
        le(f, extensible ? 0xfffe : (std::uint64_t) tag, 2);
        le(f, (std::uint64_t) channels, 2);
        le(f, rate, 4);
        le(f, (std::uint64_t) rate * blockAlign, 4);
        le(f, blockAlign, 2);
        le(f, (std::uint64_t) encoding.bits, 2);
        if (extensible)
        {
            le(f, 22, 2);
            le(f, (std::uint64_t) encoding.bits, 2);
            le(f, channels == 2 ? 3 : 4, 4);
            le(f, (std::uint64_t) tag, 4);
            const unsigned char tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
            f.append(reinterpret_cast<const char*>(tail), 12);
        }
        return f;
    }

    /// `COMM` body; AIFC adds the compression type and an empty name.
    static std::string aiffCommon(int channels, std::uint32_t frames, int bits, std::uint32_t rate,
                                  const char* compression = nullptr)
    {
        std::string c;
        be(c, (std::uint64_t) channels, 2);
        be(c, frames, 4);
        be(c, (std::uint64_t) bits, 2);
        // 80-bit extended: an integer rate r = m x 2^(e - 16383 - 63) with m's top bit set.
        int exponent = 16383 + 31;
        std::uint64_t mantissa = (std::uint64_t) rate << 32;
        while (mantissa != 0 && (mantissa & (1ull << 63)) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        be(c, mantissa == 0 ? 0 : (std::uint64_t) exponent, 2);
        be(c, mantissa, 8);
        if (compression != nullptr)
        {
            c.append(compression, 4);
            c.append(2, '\0');
        }
        return c;
    }

    /// Quantises `value` as the encoding stores it and returns what a reader should give back.
    static double stored(double value, const Encoding& encoding)
    {
        if (encoding.floating)
            return encoding.bits == 32 ? (double) (float) value : value;
        const double scale = std::ldexp(1.0, encoding.bits - 1);
        return std::round(value * (scale - 1.0)) / scale;
    }

    /// Interleaved samples in the encoding's bytes.
    static std::string sampleBytes(const std::vector<float>& interleaved, const Encoding& encoding, bool wav8Unsigned)
    {
        std::string out;
        const int bytes = encoding.bits / 8;
        for (const auto x : interleaved)
        {
            std::uint64_t word;
            if (encoding.floating && encoding.bits == 32)
            {
                const float f = x;
                std::uint32_t w;
                std::memcpy(&w, &f, 4);
                word = w;
            }
            else if (encoding.floating)
            {
                const double d = x;
                std::memcpy(&word, &d, 8);
            }
            else
            {
                const double scale = std::ldexp(1.0, encoding.bits - 1);
                auto q = (std::int64_t) std::round((double) x * (scale - 1.0));
                if (encoding.bits == 8 && wav8Unsigned)
                    q += 128;
                word = (std::uint64_t) q;
            }
            if (encoding.bigEndian)
                be(out, word, bytes);
            else
                le(out, word, bytes);
        }
        return out;
    }
};

/// A file with the given bytes in the temporary folder, removed with the object (named by process
/// and sequence, as tests run in parallel processes).
class TempAudioFile
{
public:
    TempAudioFile(const std::string& name, const std::string& bytes)
        : filePath(std::filesystem::temp_directory_path() /
                   ("orvel-irf-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + "-" + name))
    {
        std::ofstream(filePath, std::ios::binary).write(bytes.data(), (std::streamsize) bytes.size());
    }

    ~TempAudioFile() { std::filesystem::remove(filePath); }
    TempAudioFile(const TempAudioFile&) = delete;
    TempAudioFile& operator=(const TempAudioFile&) = delete;

    std::string path() const { return filePath.string(); }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    std::filesystem::path filePath;
};
} // namespace orvel::test
