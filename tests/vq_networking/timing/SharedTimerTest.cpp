#include "vq_networking/timing/SharedTimer.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using vq_networking::SharedTimer;

namespace
{
struct CountingSharedTimer final : SharedTimer
{
    explicit CountingSharedTimer (std::function<void (CountingSharedTimer&)> onCallToUse = {})
        : onCall (std::move (onCallToUse))
    {
    }

    void timerCallback() override
    {
        ++calls;
        order.push_back (this);

        if (onCall)
            onCall (*this);
    }

    std::function<void (CountingSharedTimer&)> onCall;
    int calls = 0;
    inline static std::vector<CountingSharedTimer*> order;
};

struct SharedTimers : ::testing::Test
{
    SharedTimers() { CountingSharedTimer::order.clear(); }

    /** Eight timers, each started by start, with between run after each. */
    static std::vector<std::unique_ptr<CountingSharedTimer>>
    startTimers (const std::function<void (SharedTimer&)>& start, const std::function<void()>& between)
    {
        std::vector<std::unique_ptr<CountingSharedTimer>> timers;

        for (int i = 0; i < 8; ++i)
        {
            timers.push_back (std::make_unique<CountingSharedTimer>());
            start (*timers.back());
            between();
        }

        return timers;
    }

    /** Runs the message loop until every timer was called that often, stops
        them and returns how many calls they had in all (0 when they never
        got there). */
    static int callUntilEachHas (std::vector<std::unique_ptr<CountingSharedTimer>>& timers, int callsEach)
    {
        const auto reached = vq_test::pumpUntil (
            [&] {
                return std::all_of (timers.begin(), timers.end(),
                                    [&] (const auto& t) { return t->calls >= callsEach; });
            });
        int calls = 0;

        for (auto& t : timers)
        {
            t->stopTimer();
            calls += t->calls;
        }

        return reached ? calls : 0;
    }
};
} // namespace

TEST_F (SharedTimers, RunsUntilStoppedAndTellsItsInterval)
{
    CountingSharedTimer timer;
    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 0);

    timer.startTimer (5);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 5);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return timer.calls >= 3; }));

    timer.stopTimer();
    EXPECT_FALSE (timer.isTimerRunning());
    const auto calls = timer.calls;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (timer.calls, calls);

    timer.startTimerHz (200);
    EXPECT_EQ (timer.getTimerInterval(), 5);
    timer.startTimerHz (0);
    EXPECT_FALSE (timer.isTimerRunning());
}

// The earlier due time is called first, even when the message thread comes
// late and finds both due at once.
TEST_F (SharedTimers, TimersDueTogetherAreCalledInTheOrderOfTheirDueTimes)
{
    CountingSharedTimer slow ([] (CountingSharedTimer& t) { t.stopTimer(); });
    CountingSharedTimer fast ([] (CountingSharedTimer& t) { t.stopTimer(); });
    slow.startTimer (60);
    fast.startTimer (10);

    // Both due before the loop runs.
    std::this_thread::sleep_for (std::chrono::milliseconds (80));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return slow.calls == 1 && fast.calls == 1; }));
    ASSERT_EQ (CountingSharedTimer::order.size(), 2u);
    EXPECT_EQ (CountingSharedTimer::order[0], &fast);
    EXPECT_EQ (CountingSharedTimer::order[1], &slow);
}

// A callback may start, stop or delete any timer, itself included, and a
// timer deleted before its due time is never called.
TEST_F (SharedTimers, CallbacksMayStartStopAndDeleteTimers)
{
    auto victim = std::make_unique<CountingSharedTimer>();
    auto selfDeleting = std::make_unique<CountingSharedTimer>();
    CountingSharedTimer started;
    CountingSharedTimer killer (
        [&] (CountingSharedTimer& t)
        {
            victim.reset();
            started.startTimer (1);
            t.stopTimer();
        });
    selfDeleting->onCall = [&] (CountingSharedTimer&) { selfDeleting.reset(); };

    killer.startTimer (5);
    selfDeleting->startTimer (5);
    victim->startTimer (40);

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return started.calls >= 2 && selfDeleting == nullptr; }));
    EXPECT_EQ (killer.calls, 1);
    EXPECT_EQ (victim, nullptr);

    // The victim's due time passes without a call to freed memory.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (killer.calls, 1);
}

// Started on another thread, called on the message thread.
TEST_F (SharedTimers, AStartFromAnotherThreadIsCalledOnTheMessageThread)
{
    std::atomic<bool> onMessageThread{false};
    CountingSharedTimer timer (
        [&] (CountingSharedTimer& t)
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            t.stopTimer();
        });

    std::thread starter ([&] { timer.startTimer (5); });
    starter.join();

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return timer.calls == 1; }));
    EXPECT_TRUE (onMessageThread.load());
}

// Timers of one period, started at scattered times (as the instances of a
// host start theirs), are called together: the message thread wakes once a
// period for all of them, not once for each. A short period and one of whole
// 50 ms (the network's announces, path checks and digests).
TEST_F (SharedTimers, TimersOfOnePeriodAreCalledInOnePass)
{
    struct Case
    {
        int periodMs, callsEach;
    };

    for (const auto [periodMs, callsEach] : {Case{16, 10}, Case{100, 5}})
    {
        SCOPED_TRACE (periodMs);
        const auto passesBefore = SharedTimer::passesMade();

        // Scatters the starts over most of a short period.
        auto timers = startTimers ([periodMs = periodMs] (SharedTimer& t) { t.startTimer (periodMs); },
                                   [] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); });

        const auto calls = callUntilEachHas (timers, callsEach);
        ASSERT_GT (calls, 0);

        // Scattered, each would wake it for its own calls: about one pass a
        // call. Together, about one pass for all of a period's calls; a
        // message thread held up by a busy machine can split a period's calls
        // over two passes now and then, never over one a call.
        EXPECT_LE (SharedTimer::passesMade() - passesBefore, (juce::uint64) (calls / 2)) << calls << " calls";
    }
}

// Timers started in step keep to a grid of their own period: started
// anywhere in a period (as a host loads its instances over a second or
// more), they are still called in one pass, where started plainly they
// fall into a pass for each 50 ms of the period their starts spread over.
TEST_F (SharedTimers, TimersStartedInStepAreCalledInOnePassWhereverTheyStarted)
{
    constexpr int periodMs = 200;
    constexpr int callsEach = 3;
    const auto passesBefore = SharedTimer::passesMade();

    // Spreads the starts over the whole period.
    auto timers = startTimers ([] (SharedTimer& t) { t.startTimerInStep (periodMs); },
                               [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (periodMs / 8); });

    for (const auto& t : timers)
        EXPECT_EQ (t->getTimerInterval(), periodMs);

    const auto calls = callUntilEachHas (timers, callsEach);
    ASSERT_GT (calls, 0);

    // About one pass a period; a message thread held up by a busy machine
    // can split one now and then. Started plainly, four passes a period.
    EXPECT_LE (SharedTimer::passesMade() - passesBefore, (juce::uint64) (calls / 4)) << calls << " calls";
}
