#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// Defined by juce_events for every platform's message loop; not in its public headers.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace orvel::test
{
/// Delivers the message thread's pending messages (async callbacks, async change notifications)
/// for up to `milliseconds`.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace orvel::test
