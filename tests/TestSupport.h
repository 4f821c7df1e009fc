#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <unistd.h>

namespace vq_test
{

/** Pumps the message loop until the condition holds or a generous time has passed. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** A fresh folder under the system's temporary folder, removed with everything
    in it at the end of the scope. Test processes run side by side, so the name
    carries this process's id and a random part: two of them never pick the
    same free name at once. */
struct TemporaryFolder
{
    explicit TemporaryFolder (const juce::String& prefix = "vq-test")
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     // Digits only: code that reads words out of a sample's folders
                     // must not find one (a hex "bd" reads as a kick) in a random name.
                     .getNonexistentChildFile (prefix + "-" + juce::String (::getpid()) + "-" +
                                                   juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)),
                                               "", false);
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    juce::File folder;
};

} // namespace vq_test
