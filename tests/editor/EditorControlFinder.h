#pragma once

#include "EditorTestSupport.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <stdexcept>
#include <vector>

namespace orvel::test
{
/// Every parameter's normalised value, in the host's order: equal before and after means no
/// parameter moved.
inline std::vector<float> parameterValues(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back(p->getValue());
    return values;
}

/// The one descendant of root of type T for which matches(T&) holds; throws when there is none
/// or more than one, so a test never drives the wrong control.
template <typename T, typename Predicate> T& findOnly(juce::Component& root, Predicate matches)
{
    T* found = nullptr;
    int count = 0;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c)
    {
        if (auto* t = dynamic_cast<T*>(&c); t != nullptr && matches(*t))
        {
            found = t;
            ++count;
        }
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(root);
    if (count != 1)
        throw std::logic_error("expected exactly one matching control, found " + std::to_string(count));
    return *found;
}

inline juce::Button& buttonNamed(juce::Component& root, const juce::String& text)
{
    return findOnly<juce::Button>(root, [&](juce::Button& b) { return b.getButtonText() == text; });
}

/// Clicks as the player does (triggerClick posts the click) and delivers it before returning.
inline void click(juce::Button& button)
{
    // The click arrives as a posted message; where the system queue hands it over later (Wine,
    // on a loaded machine by seconds), an empty queue does not yet mean it has run, so wait for
    // the handler itself.
    bool clicked = false;
    const auto handler = button.onClick;
    button.onClick = [&clicked, handler]
    {
        clicked = true;
        if (handler)
            handler();
    };
    button.triggerClick();
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;
    auto wakeAt = juce::Time::getMillisecondCounter() + 250;
    while (!clicked && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        if (juce::Time::getMillisecondCounter() >= wakeAt)
        {
            wakeMessageQueue(); // the framework's own wake-up may have been lost (Wine)
            wakeAt += 250;
        }
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    button.onClick = handler;
    if (!clicked)
        throw std::runtime_error(("the click on " + button.getButtonText() + " never arrived").toStdString());
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

/// The combo box that lists an item with this text.
inline juce::ComboBox& boxListing(juce::Component& root, const juce::String& itemText)
{
    return findOnly<juce::ComboBox>(root,
                                    [&](juce::ComboBox& box)
                                    {
                                        for (int i = 0; i < box.getNumItems(); ++i)
                                            if (box.getItemText(i) == itemText)
                                                return true;
                                        return false;
                                    });
}
} // namespace orvel::test
