#pragma once

#include <cstddef>
#include <cstdint>
#include <juce_core/juce_core.h>
#include <string>

namespace statetest
{
/// The XML text of a state blob (magic, length, text, zero byte); empty for a blob too short.
inline std::string textOf(const juce::MemoryBlock& blob)
{
    return blob.getSize() > 9 ? std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9)
                              : std::string();
}

/// A state blob holding text as it is, however it is formed.
inline juce::MemoryBlock blobOfText(const std::string& text)
{
    juce::MemoryBlock blob("VC2!\0\0\0\0", 8);
    blob.append(text.data(), text.size());
    blob.append("", 1);
    const auto length = juce::ByteOrder::swapIfBigEndian((juce::uint32) text.size());
    blob.copyFrom(&length, 4, 4);
    return blob;
}

/// The state blob the processor saves now.
template <typename Processor> juce::MemoryBlock save(Processor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

/// splitmix64: the same sequence on every platform and standard library, so a seed names the
/// same generated state everywhere. n > 0 for below().
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        auto z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return (int) (next() % (std::uint64_t) n); }
    bool percent(int chance) { return below(100) < chance; }
    template <typename T, std::size_t n> const T& pick(const T (&items)[n])
    {
        return items[(std::size_t) below((int) n)];
    }

private:
    std::uint64_t state;
};
} // namespace statetest
