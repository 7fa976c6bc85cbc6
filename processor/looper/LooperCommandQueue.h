#pragma once

#include <array>
#include <juce_core/juce_core.h>

/// The looper's command queue: single producer (the message thread), single consumer (the audio
/// thread), lock-free. Of its 32 slots 31 can hold waiting commands (the fifo keeps one free);
/// a command pushed into a full queue is dropped.
class LooperCommandQueue
{
public:
    static constexpr int capacity = 32;

    /// Producer: queues the command when there is room; false (dropped) when full. Never blocks.
    bool push(int command) noexcept;

    /// Consumer: hands every waiting command, in the order pushed, to apply(int), then marks them
    /// read. Real time.
    template <typename Apply> void drain(Apply&& apply) noexcept
    {
        const auto scope = looperCommandFifo.read(looperCommandFifo.getNumReady());
        scope.forEach([&](int index) { apply(looperCommands[(size_t) index]); });
    }

    /// Consumer: forgets every waiting command (safe against a concurrent push).
    void discardAll() noexcept;

    /// Commands waiting (any thread; a snapshot).
    int getNumWaiting() const noexcept { return looperCommandFifo.getNumReady(); }

private:
    juce::AbstractFifo looperCommandFifo{capacity};
    std::array<int, capacity> looperCommands{};
};
