#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvel::test
{
/// A WAV file written byte by byte (so headers can say what no writer would), removed with the
/// object (named by process and sequence, as tests run in parallel processes). Samples are interleaved frames; 32-bit
/// float data unless pcm16 is set.
class WavFixture
{
public:
    struct Header
    {
        int channels = 1;
        std::uint32_t sampleRate = 48000;
        bool pcm16 = false;
    };

    WavFixture(const std::string& name, const Header& header, const std::vector<float>& interleaved)
        : filePath(std::filesystem::temp_directory_path() /
                   ("orvel-ir-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++) + "-" + name + ".wav"))
    {
        const auto bytesPerSample = header.pcm16 ? 2u : 4u;
        const auto dataBytes = (std::uint32_t)(interleaved.size() * bytesPerSample);
        std::ofstream out(filePath, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + dataBytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(header.pcm16 ? 1 : 3);
        u16((std::uint16_t) header.channels);
        u32(header.sampleRate);
        u32(header.sampleRate * (std::uint32_t) header.channels * bytesPerSample);
        u16((std::uint16_t)(header.channels * (int) bytesPerSample));
        u16((std::uint16_t)(bytesPerSample * 8));
        out.write("data", 4);
        u32(dataBytes);
        for (auto x : interleaved)
        {
            if (header.pcm16)
                u16((std::uint16_t)(std::int16_t)(x * 32767.0f));
            else
                out.write(reinterpret_cast<const char*>(&x), 4);
        }
    }

    ~WavFixture() { std::filesystem::remove(filePath); }
    WavFixture(const WavFixture&) = delete;
    WavFixture& operator=(const WavFixture&) = delete;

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
