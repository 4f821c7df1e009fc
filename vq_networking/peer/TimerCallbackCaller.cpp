#include "vq_networking/peer/TimerCallbackCaller.h"

namespace vq_networking
{

TimerCallbackCaller::TimerCallbackCaller (int intervalMs)
{
    timer.startTimer (intervalMs);
}

TimerCallbackCaller::~TimerCallbackCaller()
{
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
    timer.stopTimer();
    std::unique_lock<std::mutex> lock (tickMutex);
    stopped = true;

    // A host deletes instances from threads of its own: a tick the message thread
    // is running for this runner must end before its owner's state goes. On the
    // message thread the tick is this call's own caller, or none.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || !mm->isThisTheMessageThread())
        tickEnded.wait (lock, [this] { return !ticking; });
}

void TimerCallbackCaller::runTick()
{
    {
        const std::lock_guard<std::mutex> lock (tickMutex);

        if (stopped)
            return;

        ticking = true;
    }

    struct TickEnd
    {
        TimerCallbackCaller& caller;

        ~TickEnd()
        {
            {
                const std::lock_guard<std::mutex> lock (caller.tickMutex);
                caller.ticking = false;
            }

            caller.tickEnded.notify_all();
        }
    };

    const TickEnd tickEnd{*this};
    runQueuedCallbacks();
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

void TimerCallbackCaller::runQueuedCallbacks()
{
    // Runs what was queued when the tick began, and what those functions queue
    // themselves, so that a chain of follow-up steps finishes within one tick.
    // What other threads queue meanwhile waits for the next tick: peers that
    // keep sending must not hold the message thread here for ever, since a
    // host may be waiting for the message thread's lock to delete an instance.
    const auto startMs = juce::Time::getMillisecondCounter();
    size_t remaining = 0;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        remaining = queue.size();
    }

    const juce::ScopedValueSetter<size_t*> counting (followUps, &remaining);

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

        if (juce::Time::getMillisecondCounter() - startMs >= maxTickMs)
            return;
    }
}

} // namespace vq_networking
