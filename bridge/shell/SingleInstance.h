#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

/** One bridge per user. The first start listens on a Unix socket only its
    user may reach; a later start finds it there, asks it to show its window
    and quits. (JUCE's own check on Linux is a lock file for the whole
    machine, which would keep a second user from ever starting the bridge,
    and it never tells the running instance.)

    What a caller sends is taken as text for the running instance's callback
    and never acted on beyond that. */
class SingleInstance
{
public:
    /** Most bytes read from one caller. */
    static constexpr int maxMessageBytes = 4096;

    enum class Outcome
    {
        /** This is the instance: it listens now. */
        listening,
        /** Another instance of this user runs and was told. */
        toldRunningInstance,
        /** No socket could be had; run without the check. */
        unavailable
    };

    /** "VANTORQUELL.instance" in $XDG_RUNTIME_DIR, else in the user's maker folder. */
    static juce::File getDefaultSocketFile();

    /** Message thread. `onAnotherInstance` runs on the message thread with the
        caller's text, once per caller, for as long as this object lives. */
    SingleInstance (const juce::File& socketFile, const juce::String& messageToRunningInstance,
                    std::function<void (const juce::String&)> onAnotherInstance);
    ~SingleInstance();

    Outcome getOutcome() const noexcept { return outcome; }

private:
    bool tellRunningInstance (const juce::String& message);
    bool listen();
    void serve();
    void answer (int client);

    const juce::File socketFile;
    std::function<void (const juce::String&)> onAnotherInstance;
    Outcome outcome = Outcome::unavailable;
    int listener = -1;
    int wakePipe[2]{-1, -1};
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
