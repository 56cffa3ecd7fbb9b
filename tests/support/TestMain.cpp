#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every suite runs with JUCE's message manager set up, as a host would have it, so that
// processors, timers and value trees behave as in a plug-in.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
