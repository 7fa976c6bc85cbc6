#pragma once

#include <cstddef>
#include <cstdint>

namespace pngtest
{
/// The CRC-32 a PNG chunk carries over its type and body (the polynomial of ISO 3309, bit by bit:
/// slow, but test files are small).
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}
} // namespace pngtest
