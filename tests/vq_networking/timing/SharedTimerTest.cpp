#include "vq_networking/timing/SharedTimer.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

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
