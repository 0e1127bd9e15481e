#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

void installHostLikeXErrorHandler();

// The framework's message manager and singletons live for the whole run.
int main (int argc, char** argv)
{
    installHostLikeXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
