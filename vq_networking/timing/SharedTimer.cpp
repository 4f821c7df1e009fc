#include "vq_networking/timing/SharedTimer.h"

#include "platform/FrameworkMessageThreadRest.h"
#include "platform/MessageThreadAlarm.h"

#include <cmath>
#include <mutex>

namespace vq_networking
{
namespace
{
    std::atomic<juce::uint64> calls{0};
    std::atomic<juce::uint64> passes{0};
} // namespace

/** The timers of the process, by the time of their next call, and the one
    alarm that wakes the message thread for the earliest. Lives while a
    SharedTimer does. */
class SharedTimer::Schedule final : public std::enable_shared_from_this<Schedule>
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

    Schedule()
        : alarm ([this] { callDueTimers(); })
    {
    }

    void start (SharedTimer& timer, int intervalMs, bool inStep)
    {
        const juce::ScopedLock sl (lock);
        removeLocked (timer);
        timer.periodMs = intervalMs;
        timer.inStep = inStep;
        const auto dueMs = firstDue (intervalMs, gridOf (timer));
        insertLocked (timer, dueMs);

        // Set again, the alarm may wake a thread: a socket thread starting
        // its runner's timer for each announce woke the framework's timer
        // thread hundreds of times a second for timers due after the one it
        // waits for already.
        if (!armed || dueMs < armedForMs)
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

    /* Timers are due on a grid of their period. Every wake of the message
       thread costs more than most callbacks (the framework's timer thread
       wakes, posts, and waits for the pass), and timers due at scattered
       times wake it once each: sixteen instances' level tickers alone woke it
       a thousand times a second, and their peers' announce, path and digest
       timers hundreds more. On a grid, the timers of one period are due
       together however they were started: a short period on a grid of itself,
       a period of whole 50 ms (all the network's) on that grid, and any other
       on a grid of a few milliseconds. */
    static double gridOf (int periodMs)
    {
        if (periodMs < shortPeriodLimitMs)
            return periodMs;

        return periodMs % roundPeriodGridMs == 0 ? roundPeriodGridMs : otherPeriodGridMs;
    }

    /* A timer started in step keeps to a grid of its own period, so that all
       of one period are due in the same pass wherever in the period they
       were started. Under the lock. */
    static double gridOf (const SharedTimer& timer)
    {
        const auto periodMs = juce::jmax (1, timer.periodMs.load());
        return timer.inStep ? (double)periodMs : gridOf (periodMs);
    }

    static double onGrid (double ms, double grid) { return std::ceil (ms / grid) * grid; }

    /** A timer started now: a period from now, or later, on its grid. */
    static double firstDue (int periodMs, double grid) { return onGrid (now() + periodMs, grid); }

    /** A timer called for its due time: a period after that time, so that
        the period holds however late the message thread came; one that came
        later than a whole period waits a period from now. */
    static double nextDue (double dueMs, int periodMs, double grid)
    {
        const auto next = onGrid (dueMs + periodMs, grid);
        return next > now() ? next : firstDue (periodMs, grid);
    }

    static constexpr int shortPeriodLimitMs = 20;
    static constexpr int roundPeriodGridMs = 50;
    static constexpr int otherPeriodGridMs = 4;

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
            armed = false;
            alarm.cancel();
            return;
        }

        armed = true;
        armedForMs = queue.begin()->first;
        alarm.setIn (armedForMs - now());
    }

    void callDueTimers()
    {
        // A callback may drop the last timer, and with it this schedule.
        const auto keepAlive = shared_from_this();
        const auto startedMs = now();
        const auto giveWayAt = juce::Time::getMillisecondCounter() + 100;
        auto passCounted = false;

        for (;;)
        {
            SharedTimer* due = nullptr;

            {
                const juce::ScopedLock sl (lock);

                if (queue.empty() || queue.begin()->first > startedMs)
                    break;

                const auto dueMs = queue.begin()->first;
                due = queue.begin()->second;
                queue.erase (queue.begin());
                due->queued = false;

                // The next call is always later than now, so the loop ends.
                insertLocked (*due, nextDue (dueMs, juce::jmax (1, due->periodMs.load()), gridOf (*due)));
            }

            // Without the lock: the callback may start, stop or delete timers.
            if (!passCounted)
            {
                passCounted = true;
                passes.fetch_add (1, std::memory_order_relaxed);
            }

            calls.fetch_add (1, std::memory_order_relaxed);
            due->timerCallback();

            // A callback that keeps running late lets other messages in.
            if (juce::Time::getMillisecondCounter() > giveWayAt)
                break;
        }

        {
            const juce::ScopedLock sl (lock);
            wakeForEarliestLocked();
        }

        // The passes are most of what wakes an idle plug-in's message thread:
        // after each, it may sleep until the next message comes.
        platform::restFrameworkMessageThreadAfterThisMessage();
    }

    juce::CriticalSection lock;
    Queue queue;

    // When the alarm is set to wake the message thread next (a timer
    // stopped meanwhile only makes that pass find nothing due).
    bool armed = false;
    double armedForMs = 0.0;

    // Last, so that it goes first: no pass starts on a schedule half gone.
    platform::MessageThreadAlarm alarm;
};

juce::uint64 SharedTimer::callsMade() noexcept { return calls.load (std::memory_order_relaxed); }

juce::uint64 SharedTimer::passesMade() noexcept { return passes.load (std::memory_order_relaxed); }

SharedTimer::SharedTimer()
    : schedule (Schedule::get())
{
}

SharedTimer::~SharedTimer() { stopTimer(); }

void SharedTimer::startTimer (int intervalMs) { schedule->start (*this, juce::jmax (1, intervalMs), false); }

void SharedTimer::startTimerInStep (int intervalMs) { schedule->start (*this, juce::jmax (1, intervalMs), true); }

void SharedTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer (1000 / timesPerSecond);
    else
        stopTimer();
}

void SharedTimer::stopTimer() { schedule->stop (*this); }
} // namespace vq_networking
