#pragma once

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
} // namespace statetest
