#pragma once

#include "vq_networking/timing/SharedTimer.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vq_networking
{

class SharedRunTime;

/** Moves work from any thread onto the message thread: queued functions run from
    a timer, one at a time and in the order they were queued. The timer ticks
    only while something is queued. A tick runs what
    was queued before it began and the follow-ups those queue, while the time
    all runners share (maxSharedRunMs) lasts; the rest waits for the next tick.

    Construct and destroy it on the message thread. Owners call stopTimerCallbacks
    in their teardown, before the state the queued functions refer to goes away.
    Threads: the queue, and starting and stopping the timer, are shared under
    queueMutex; the ticks run on the message thread. */
class TimerCallbackCaller
{
public:
    explicit TimerCallbackCaller (int intervalMs);
    virtual ~TimerCallbackCaller();

    /** Queues f to run on the message thread; never runs it here. Any thread, also
        from inside a queued function. An empty function is refused. */
    void callOnTimer (std::function<void()>&& f);

    /** The longest the queued work of every runner of the process together
        keeps the message thread before the other messages waiting there get
        their turn. A framework timer pass calls every due runner in one
        message, so many instances' runners would otherwise hold the thread for
        the sum of their ticks, and a host deleting an instance waits for the
        message thread's lock that long. A runner that finds the time spent
        waits in line, and the runners in line tick, in their order, as soon
        as the messages that waited have had their turn. */
    static constexpr double maxSharedRunMs = 10.0;

    /** Stops the timer and destroys what is queued without running it. Functions
        queued afterwards never run. */
    void stopTimerCallbacks();

protected:
    /** True on the message thread while one of this runner's queued
        functions runs: what they queue now runs later in the same tick. */
    bool isRunningQueuedCallback() const noexcept { return followUps != nullptr; }

private:
    class Timer : public vq_networking::SharedTimer
    {
    public:
        explicit Timer (TimerCallbackCaller& ownerToUse)
            : owner (ownerToUse)
        {
        }
        void timerCallback() override { owner.runTick(); }

    private:
        TimerCallbackCaller& owner;
    };

    void runTick();
    void runQueuedCallbacks (double forMs, const bool& destroyed);
    bool hasQueuedCallbacks();

    // Stops the timer when nothing is queued; true then.
    bool idleWhenEmpty();

    friend class SharedRunTime;
    void discardQueuedCallbacks();

    // Stops the timer and, off the message thread, waits for a tick in progress
    // to end, so that nothing of this runner runs once its owner's teardown or
    // its destructor has returned.
    void stopTimerAndWaitForTick();

    // Declared first so that it is destroyed last.
    Timer timer{*this};
    const int intervalMs;
    const std::shared_ptr<SharedRunTime> sharedRunTime;
    bool timerStopped = false; // under queueMutex: no function starts the timer again
    bool inLine = false;       // waits for the shared time, under its lock
    std::mutex queueMutex;
    std::deque<std::function<void()>> queue;

    std::mutex tickMutex;
    std::condition_variable tickEnded;
    bool ticking = false; // under tickMutex
    bool stopped = false; // under tickMutex: no tick starts any more

    // While a tick runs: how many more functions it runs (message thread).
    size_t* followUps = nullptr;

    // While a tick runs: set by the destructor when one of the tick's own
    // functions destroys this runner, so that the tick touches nothing of it
    // after that function returns (message thread).
    bool* destroyedInTick = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TimerCallbackCaller)
};

} // namespace vq_networking
