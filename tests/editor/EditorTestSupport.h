#pragma once

#include <atomic>
#include <juce_events/juce_events.h>
#include <memory>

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

/// Delivers the message thread's pending messages (async callbacks, async change notifications,
/// window-system events) until condition() holds (true) or `milliseconds` have passed (false). A
/// test waits on what it expects to happen, with a deadline far beyond its normal time: on a loaded
/// machine (or under Wine) the delivery may take many times longer than usual.
template <typename Condition> bool pumpMessagesUntil(Condition condition, int milliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    auto wakeAt = juce::Time::getMillisecondCounter();
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (juce::Time::getMillisecondCounter() >= wakeAt)
        {
            wakeMessageQueue();
            wakeAt += 250;
        }
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

/// Delivers the message thread's pending messages for `milliseconds`.
inline void pumpMessages(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}

/// Delivers every message posted before this call (the framework delivers posted messages in
/// order): posts one of its own behind them and pumps until it arrives; false if it has not
/// within `milliseconds`. For a test that expects a posted message to change nothing.
inline bool pumpPostedMessages(int milliseconds = 30000)
{
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([arrived] { arrived->store(true); });
    return pumpMessagesUntil([&] { return arrived->load(); }, milliseconds);
}
/// Delivers messages until the editor has shown the background picture it is drawing (true), or
/// gives up after `milliseconds` (false): the picture is drawn off the message thread.
template <typename Editor> bool waitForBackground(Editor& editor, int milliseconds = 120000)
{
    return pumpMessagesUntil([&editor] { return !editor.isBackgroundBeingDrawn(); }, milliseconds);
}

} // namespace orvel::test
