#pragma once

#include <juce_events/juce_events.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace juce
{
// Defined by juce_events for every platform's message loop; not in its public headers.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
#if JUCE_WINDOWS
// The window the framework's posted messages wake (juce_events' Windows message loop).
extern HWND juce_messageWindowHandle;
#endif
} // namespace juce

namespace orvel::test
{
/// Posts the framework's wake-up for its queue of posted messages again (Windows only; elsewhere
/// nothing). The framework posts one wake-up when its queue turns non-empty and none after; under
/// Wine that one is now and then lost, and every message posted after it (a click, an async
/// callback) then waits for good. A wake-up with nothing queued does nothing.
inline void wakeMessageQueue()
{
#if JUCE_WINDOWS
    constexpr UINT frameworkWakeUp = WM_USER + 123; // juce_events' own message id (JUCE 7)
    PostMessage(juce::juce_messageWindowHandle, frameworkWakeUp, 0, 0);
#endif
}

/// Delivers the message thread's pending messages (async callbacks, async change notifications)
/// for up to `milliseconds`.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    auto wakeAt = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (juce::Time::getMillisecondCounter() >= wakeAt)
        {
            wakeMessageQueue();
            wakeAt += 250;
        }
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
}
} // namespace orvel::test
