#include "WindowManagerAtoms.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Components need JUCE's message manager; the test thread is the message thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const WindowManagerAtoms atoms;
    if (!atoms.isValid())
    {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return EXIT_FAILURE;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
