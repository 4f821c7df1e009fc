#include <gmock/gmock.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // JUCE's message manager and its singletons exist for the whole run, as in the
    // programs; tests that need the message loop pump it themselves.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    testing::InitGoogleMock (&argc, argv);
    return RUN_ALL_TESTS();
}
