#include "vq_networking/timing/SharedTimer.h"

#include <cmath>
#include <mutex>

namespace vq_networking
{
namespace
{
    std::atomic<juce::uint64> calls{0};
} // namespace

/** The timers of the process, by the time of their next call, and the one
    juce::Timer that wakes the message thread for the earliest. Lives while a
    SharedTimer does. */
class SharedTimer::Schedule final : private juce::Timer, public std::enable_shared_from_this<Schedule>
{
public:
    static std::shared_ptr<Schedule> get()
    {
        static std::mutex mutex;
        static std::weak_ptr<Schedule> current;
        const std::lock_guard<std::mutex> guard (mutex);
        auto schedule = current.lock();

        if (schedule == nullptr)
        {
            schedule = std::make_shared<Schedule>();
            current = schedule;
        }

        return schedule;
    }

    ~Schedule() override { stopTimer(); }

    void start (SharedTimer& timer, int intervalMs)
    {
        const juce::ScopedLock sl (lock);
        removeLocked (timer);
        timer.periodMs = intervalMs;
        insertLocked (timer, now() + intervalMs);
        wakeForEarliestLocked();
    }

    void stop (SharedTimer& timer)
    {
        const juce::ScopedLock sl (lock);
        removeLocked (timer);
        timer.periodMs = 0;
    }

private:
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    void insertLocked (SharedTimer& timer, double dueMs)
    {
        timer.entry = queue.emplace (dueMs, &timer);
        timer.queued = true;
    }

    void removeLocked (SharedTimer& timer)
    {
        if (timer.queued)
            queue.erase (timer.entry);

        timer.queued = false;
    }

    void wakeForEarliestLocked()
    {
        if (queue.empty())
        {
            stopTimer();
            return;
        }

        startTimer (juce::jmax (1, (int)std::ceil (queue.begin()->first - now())));
    }

    void timerCallback() override
    {
        // A callback may drop the last timer, and with it this schedule.
        const auto keepAlive = shared_from_this();
        const auto startedMs = now();
        const auto giveWayAt = juce::Time::getMillisecondCounter() + 100;

        for (;;)
        {
            SharedTimer* due = nullptr;

            {
                const juce::ScopedLock sl (lock);

                if (queue.empty() || queue.begin()->first > startedMs)
                    break;

                due = queue.begin()->second;
                queue.erase (queue.begin());
                due->queued = false;

                // As juce::Timer: the next call is a period after this one,
                // always later than startedMs, so the loop ends.
                insertLocked (*due, now() + juce::jmax (1, due->periodMs.load()));
            }

            // Without the lock: the callback may start, stop or delete timers.
            calls.fetch_add (1, std::memory_order_relaxed);
            due->timerCallback();

            // A callback that keeps running late lets other messages in.
            if (juce::Time::getMillisecondCounter() > giveWayAt)
                break;
        }

        const juce::ScopedLock sl (lock);
        wakeForEarliestLocked();
    }

    juce::CriticalSection lock;
    Queue queue;
};

juce::uint64 SharedTimer::callsMade() noexcept { return calls.load (std::memory_order_relaxed); }

SharedTimer::SharedTimer()
    : schedule (Schedule::get())
{
}

SharedTimer::~SharedTimer() { stopTimer(); }

void SharedTimer::startTimer (int intervalMs) { schedule->start (*this, juce::jmax (1, intervalMs)); }

void SharedTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer (1000 / timesPerSecond);
    else
        stopTimer();
}

void SharedTimer::stopTimer() { schedule->stop (*this); }
} // namespace vq_networking
