#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace platform
{

/** Calls a function on the message thread once, at a time set from any thread.

    The framework's timers wake a thread of their own, which posts a message
    for the message thread and waits for it to be taken: two threads woken for
    every call. On Linux the alarm is a timer file that the message loop waits
    on beside its other files, so the loop's own wait ends at the set time and
    nothing else wakes. Where that cannot be had (another system, no message
    loop yet, or made off the message thread and not yet set on it) it rides
    on a framework timer instead, called just the same; a setting made on the
    message thread joins the loop, also a loop made anew.

    Construct and destroy it on the message thread when it can be; destroyed
    elsewhere, its file leaves the loop on the message thread later. Like a
    framework timer, it must not be destroyed on another thread while its
    function runs. */
class MessageThreadAlarm final : private juce::Timer
{
public:
    explicit MessageThreadAlarm (std::function<void()> onAlarm);
    ~MessageThreadAlarm() override;

    /** The function is called once, delayMs from now (at least a millisecond)
        or a little later; a setting replaces the one before. Any thread. */
    void setIn (double delayMs);

    /** No call comes until the next setting. Any thread. */
    void cancel();

    /** True while the message loop's own wait wakes it (no framework timer). */
    bool wakesThroughMessageLoop() const;

private:
    void timerCallback() override;

    // With the setting lock held, on the message thread: puts a timer file
    // into the loop that runs now, unless one is there already.
    void joinMessageLoop();

    struct LoopFile;

    // What the loop calls when the file is readable: the function, when the
    // alarm is still there and the time it was set for has come.
    static void callIfDue (LoopFile& file);

    std::shared_ptr<LoopFile> loopFile; // under settingMutex
    mutable std::mutex settingMutex;
    std::function<void()> onAlarm;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadAlarm)
};

} // namespace platform
