#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter tree and the processor need JUCE's message manager; the test thread is the
// message thread, as the wrapper's thread is in the deliverables.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
