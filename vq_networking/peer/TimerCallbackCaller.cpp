#include "vq_networking/peer/TimerCallbackCaller.h"

namespace vq_networking
{

TimerCallbackCaller::TimerCallbackCaller (int intervalMs)
{
    timer.startTimer (intervalMs);
}

TimerCallbackCaller::~TimerCallbackCaller()
{
    timer.stopTimer();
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
}

void TimerCallbackCaller::stopTimerCallbacks()
{
    timer.stopTimer();
    discardQueuedCallbacks();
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
    // Also runs what the functions, or other threads, queue meanwhile, so a chain
    // of follow-up steps finishes within one tick.
    for (;;)
    {
        std::function<void()> next;

        {
            const std::lock_guard<std::mutex> lock (queueMutex);

            if (queue.empty())
                return;

            next = std::move (queue.front());
            queue.pop_front();
        }

        next();
    }
}

} // namespace vq_networking
