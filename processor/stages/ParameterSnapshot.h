#pragma once

#include "processor/ParameterIds.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <juce_audio_processors/juce_audio_processors.h>
#include <string_view>

/// Position of a parameter id in `ParameterIds::all`, found at compile time (an unknown id does
/// not compile).
struct ParameterIndex
{
    consteval ParameterIndex(const char* id) : value(find(id)) {}

    std::size_t value;

private:
    static consteval std::size_t find(std::string_view id)
    {
        for (std::size_t i = 0; i < ParameterIds::all.size(); ++i)
            if (ParameterIds::all[i] == id)
                return i;
        throw "unknown parameter id";
    }
};

/// One read of the 111 parameters that holds for a whole sub-block.
///
/// The atomic value pointers of the parameter tree are cached at construction (message thread);
/// read() and readOne() then only load them (real time, no allocation, no lock). A value that is
/// not finite is replaced by the parameter's default, and a choice index is clamped to its item
/// range, so no stage ever sees NaN or an index outside its table.
class ParameterSnapshot
{
public:
    static constexpr std::size_t size = ParameterIds::all.size();

    /// Every id of `ParameterIds::all` must exist in the tree.
    explicit ParameterSnapshot(juce::AudioProcessorValueTreeState& tree);

    /// Loads every parameter.
    void read() noexcept;
    /// Loads one parameter (for values the driver needs before the full snapshot).
    void readOne(ParameterIndex index) noexcept;

    /// The value in plain units (dB, Hz, ms, fractions), as loaded.
    float value(ParameterIndex index) const noexcept { return values[index.value]; }
    /// A switch counts as on above 0.5.
    bool on(ParameterIndex index) const noexcept { return values[index.value] > 0.5f; }
    /// A choice's index, truncated and within its items.
    int choice(ParameterIndex index) const noexcept { return (int) values[index.value]; }

private:
    float sanitise(std::size_t index, float raw) const noexcept;

    std::array<std::atomic<float>*, size> sources{};
    std::array<float, size> defaults{};
    // Highest legal index for choice parameters; -1 for every other kind.
    std::array<int, size> lastChoice{};
    std::array<float, size> values{};
};
