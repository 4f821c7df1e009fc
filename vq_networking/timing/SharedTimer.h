#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>

namespace vq_networking
{
/** A timer with the interface of juce::Timer, called like it on the message
    thread, whose instances all ride on one alarm of the process.

    JUCE keeps its timers in one list sorted by time left, and every firing
    walks the fired timer back through it: with the dozen timers of each of
    many instances in one host, the walking cost more message-thread time than
    the timers' own work, and each firing woke the framework's timer thread
    as well as the message thread. Here the timers wait in an ordered map,
    and one alarm, which the message loop's own wait keeps where it can
    (platform::MessageThreadAlarm), is set for the earliest of them.

    Like juce::Timer: a callback may start, stop or delete any timer, itself
    included; start and stop may be called from any thread; a timer deleted
    on another thread must not be in its callback meanwhile. */
class SharedTimer
{
public:
    SharedTimer();
    virtual ~SharedTimer();

    virtual void timerCallback() = 0;

    /** (Re)starts the timer: the first call comes intervalMs from now (at least
        1) or a little later, and the next ones a period after the one before,
        so that timers of one period are due together however they were
        started. A period below 20 ms keeps to a grid of itself (its first call
        comes up to a period late), a period of whole 50 ms to a grid of 50 ms,
        any other to a grid of 4 ms. */
    void startTimer (int intervalMs);
    void startTimerHz (int timesPerSecond);

    /** Like startTimer, for work that every instance of the process repeats
        and sends to the others (announces, digests, network checks): the
        timer keeps to a grid of its own period, so that all such timers of
        one period are called in one pass wherever in the period they were
        started, and what they send reaches the other instances' socket
        threads as one burst instead of waking them once for each sender.
        The first call comes a period from now or up to a period later. */
    void startTimerInStep (int intervalMs);
    void stopTimer();

    /** How many timer calls the process has made so far: what idle timers cost. */
    static juce::uint64 callsMade() noexcept;

    /** How many times the timers woke the message thread so far, each wake
        calling every timer then due. */
    static juce::uint64 passesMade() noexcept;

    bool isTimerRunning() const noexcept { return periodMs.load() > 0; }
    int getTimerInterval() const noexcept { return periodMs.load(); }

private:
    class Schedule;
    using Queue = std::multimap<double, SharedTimer*>;

    std::shared_ptr<Schedule> schedule;
    std::atomic<int> periodMs{0};
    Queue::iterator entry; // valid while queued, guarded by the schedule's lock
    bool queued = false;
    bool inStep = false; // guarded by the schedule's lock

    JUCE_DECLARE_NON_COPYABLE (SharedTimer)
};
} // namespace vq_networking
