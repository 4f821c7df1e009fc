#include "vq_networking/peer/TimerCallbackCaller.h"

#include "vq_networking/diagnostics/BacklogProbe.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace vq_networking
{

/** The time every runner's queued work has held the message thread since
    other messages last had a turn there, and the runners waiting for the next
    share of it, in their order. The time is the message thread's; the line is
    under lineLock, which a runner stopped on another thread takes too, and
    which the message thread holds while it ticks the runners in line. */
class SharedRunTime : public std::enable_shared_from_this<SharedRunTime>
{
public:
    /** The one every runner shares: made by the first runner and freed with
        the last one (or the last turn message, which holds it too), so that a
        host unloading the plug-in's module finds nothing of it left, and a
        runner that a static object owns keeps it as long as it needs it. */
    static std::shared_ptr<SharedRunTime> share()
    {
        const std::lock_guard<std::mutex> lock (currentLock);

        // One whose last holder is freeing it now is over: the next starts afresh.
        if (current != nullptr)
            if (auto shared = current->weak_from_this().lock())
                return shared;

        std::shared_ptr<SharedRunTime> made (new SharedRunTime(),
                                             [] (SharedRunTime* ended)
                                             {
                                                 {
                                                     const std::lock_guard<std::mutex> endLock (currentLock);

                                                     if (current == ended)
                                                         current = nullptr;
                                                 }

                                                 delete ended;
                                             });
        current = made.get();
        return made;
    }

    bool isSpent() noexcept
    {
        // A turn message that never ran (the message loop it was posted to
        // ended) must not keep every runner waiting.
        if (turnPosted && juce::Time::getMillisecondCounterHiRes() - postedAtMs > lostTurnMs)
            restart();

        return spentMs >= TimerCallbackCaller::maxSharedRunMs;
    }

    double remainingMs() const noexcept { return TimerCallbackCaller::maxSharedRunMs - spentMs; }

    void add (double ms)
    {
        spentMs += ms;

        if (isSpent())
            letOtherMessagesIn();
    }

    void waitInLine (TimerCallbackCaller& runner)
    {
        const std::lock_guard<std::recursive_mutex> lock (lineLock);

        if (!runner.inLine)
        {
            runner.inLine = true;
            line.push_back (&runner);
        }

        letOtherMessagesIn();
    }

    void leaveLine (TimerCallbackCaller& runner)
    {
        const std::lock_guard<std::recursive_mutex> lock (lineLock);

        if (runner.inLine)
        {
            runner.inLine = false;
            line.erase (std::find (line.begin(), line.end(), &runner));
        }
    }

private:
    // Posted behind whatever waits in the message queue now: when it runs,
    // those have had their turn.
    struct TurnTaken : public juce::MessageManager::MessageBase
    {
        explicit TurnTaken (std::shared_ptr<SharedRunTime> forTime)
            : time (std::move (forTime))
        {
        }

        void messageCallback() override { time->takeTurn(); }

        const std::shared_ptr<SharedRunTime> time;
    };

    void letOtherMessagesIn()
    {
        if (turnPosted)
            return;

        turnPosted = true;
        postedAtMs = juce::Time::getMillisecondCounterHiRes();

        if (!(new TurnTaken (shared_from_this()))->post())
            restart();
    }

    void takeTurn()
    {
        restart();

        // Held while a runner ticks, so that one stopped on another thread
        // meanwhile waits for the tick; recursive, as a tick may stop or
        // destroy runners itself.
        const std::lock_guard<std::recursive_mutex> lock (lineLock);

        while (!line.empty() && !isSpent())
        {
            auto* runner = line.front();
            line.pop_front();
            runner->inLine = false;
            runner->runTick();
        }
    }

    void restart() noexcept
    {
        spentMs = 0.0;
        turnPosted = false;
    }

    static constexpr double lostTurnMs = 500.0;
    double spentMs = 0.0;
    double postedAtMs = 0.0;
    bool turnPosted = false;

    std::recursive_mutex lineLock;
    std::deque<TimerCallbackCaller*> line;

    // Constant-initialised and never destroyed, so that runners made or freed
    // while the statics are destroyed find them as they were.
    static inline std::mutex currentLock;
    static inline SharedRunTime* current = nullptr; // under currentLock
};

TimerCallbackCaller::TimerCallbackCaller (int intervalMsToUse)
    : intervalMs (juce::jmax (1, intervalMsToUse))
    , sharedRunTime (SharedRunTime::share())
{
    BacklogProbe::add (this,
                       [this] (BacklogProbe::Counts& counts)
                       {
                           const std::lock_guard<std::mutex> lock (queueMutex);
                           ++counts.runners;
                           counts.runnerFunctions += queue.size();
                           if (queue.size() > counts.longestRunnerQueue)
                           {
                               counts.longestRunnerQueue = queue.size();
                               counts.longestRunnerType = typeid (*this).name();
                           }
                       });
}

TimerCallbackCaller::~TimerCallbackCaller()
{
    BacklogProbe::remove (this);

    // Destroyed by a function of its own tick: the tick ends as soon as that
    // function returns. Only the message thread ticks, so only there can the
    // destructor be inside a tick of its own; elsewhere it waits for the tick.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        mm != nullptr && mm->isThisTheMessageThread() && destroyedInTick != nullptr)
        *destroyedInTick = true;

    stopTimerAndWaitForTick();
    discardQueuedCallbacks();
}

void TimerCallbackCaller::callOnTimer (std::function<void()>&& f)
{
    // Running an empty function would throw on the message thread, far from the
    // caller that made the mistake.
    jassert (f != nullptr);

    if (f == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (queueMutex);
    queue.push_back (std::move (f));

    // The timer runs only while something waits: a host with many instances
    // holds hundreds of runners, and empty ticks of them all kept its message
    // thread busy. Started and stopped under queueMutex, so that a function
    // queued while a tick finds the queue empty is never left without one.
    if (!timerStopped && !timer.isTimerRunning())
        timer.startTimer (intervalMs);

    // Queued by a function this tick runs: part of its chain. Only the message
    // thread reads followUps.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread() && followUps != nullptr)
        ++*followUps;
}

void TimerCallbackCaller::stopTimerCallbacks()
{
    stopTimerAndWaitForTick();
    discardQueuedCallbacks();
}

void TimerCallbackCaller::stopTimerAndWaitForTick()
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        timerStopped = true;
        timer.stopTimer();
    }

    {
        std::unique_lock<std::mutex> lock (tickMutex);
        stopped = true;

        // A host deletes instances from threads of its own: a tick the message
        // thread is running for this runner must end before its owner's state
        // goes. On the message thread the tick is this call's own caller, or none.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm == nullptr || !mm->isThisTheMessageThread())
            tickEnded.wait (lock, [this] { return !ticking; });
    }

    // No tick runs or starts now, so none puts it back in line.
    sharedRunTime->leaveLine (*this);
}

void TimerCallbackCaller::runTick()
{
    {
        const std::lock_guard<std::mutex> lock (tickMutex);

        if (stopped)
            return;

        ticking = true;
    }

    bool destroyed = false;

    struct TickEnd
    {
        TimerCallbackCaller& caller;
        const bool& destroyed;
        bool* const before = caller.destroyedInTick;

        ~TickEnd()
        {
            // A runner one of its functions destroyed has no tick to end.
            if (destroyed)
            {
                // An outer tick of the same runner (a function that ran the
                // message loop) must not touch it either.
                if (before != nullptr)
                    *before = true;

                return;
            }

            caller.destroyedInTick = before;

            // Told under the lock: a thread waiting in the destructor for the
            // tick to end may destroy the condition as soon as it sees ticking
            // end, so it must not see that before the notification is done.
            const std::lock_guard<std::mutex> lock (caller.tickMutex);
            caller.ticking = false;
            caller.tickEnded.notify_all();
        }
    };

    const TickEnd tickEnd{*this, destroyed};
    destroyedInTick = &destroyed;
    // A copy: a function of the tick that destroys this runner must not free
    // the time the tick still adds its own to.
    const auto keptRunTime = sharedRunTime;
    auto& shared = *keptRunTime;

    if (idleWhenEmpty())
        return;

    if (shared.isSpent())
    {
        shared.waitInLine (*this);
        return;
    }

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    runQueuedCallbacks (shared.remainingMs(), destroyed);
    shared.add (juce::Time::getMillisecondCounterHiRes() - startMs);

    if (!destroyed && shared.isSpent() && hasQueuedCallbacks())
        shared.waitInLine (*this);
}

bool TimerCallbackCaller::idleWhenEmpty()
{
    const std::lock_guard<std::mutex> lock (queueMutex);

    if (!queue.empty())
        return false;

    timer.stopTimer();
    return true;
}

bool TimerCallbackCaller::hasQueuedCallbacks()
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    return !queue.empty();
}

void TimerCallbackCaller::discardQueuedCallbacks()
{
    std::deque<std::function<void()>> discarded;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        discarded.swap (queue);
    }

    // Destroyed outside the lock: a captured object's destructor may queue work of
    // its own, and the mutex is not recursive.
}

void TimerCallbackCaller::runQueuedCallbacks (double forMs, const bool& destroyed)
{
    // Runs what was queued when the tick began, and what those functions queue
    // themselves, so that a chain of follow-up steps finishes within one tick.
    // What other threads queue meanwhile waits for the next tick: peers that
    // keep sending must not hold the message thread here for ever, since a
    // host may be waiting for the message thread's lock to delete an instance.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    size_t remaining = 0;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        remaining = queue.size();
    }

    struct Counting
    {
        TimerCallbackCaller& caller;
        const bool& destroyed;
        size_t* const before = caller.followUps;

        ~Counting()
        {
            if (!destroyed)
                caller.followUps = before;
        }
    } counting{*this, destroyed};

    followUps = &remaining;

    while (remaining > 0)
    {
        std::function<void()> next;

        {
            const std::lock_guard<std::mutex> lock (queueMutex);

            if (queue.empty())
                return;

            next = std::move (queue.front());
            queue.pop_front();
        }

        --remaining;
        next();

        // The function destroyed this runner: nothing of it is left to touch.
        if (destroyed)
            return;

        if (juce::Time::getMillisecondCounterHiRes() - startMs >= forMs)
            return;
    }
}

} // namespace vq_networking
