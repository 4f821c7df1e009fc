/*
 * Covers the thread and timer behaviour the update check builds on: a checker that ends by itself,
 * a slow worker that is waited for, and a timer callback that stays quiet once stopped. The tests
 * pump messages until a flag or count shows progress, then check the state.
 */
#include "plugin/processor/update/VersionChecker.h"
#include "plugin/model/library/ThreadStopping.h"
#include "plugin/processor/timing/TimedCallback.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST (VersionChecker, ThreadIsNamedRunsOnceAndEnds)
{
    VersionChecker checker;
    EXPECT_EQ (checker.getThreadName(), "versionChecker");
    checker.startThread();
    // finished alone would not show that the thread has ended, so both are awaited.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return checker.finished.load() && !checker.isThreadRunning(); }));
}

namespace
{
/** A worker that takes its time to notice a stop request. */
struct SlowToStop : public platform::JoinableThread
{
    SlowToStop()
        : platform::JoinableThread ("slow")
    {
    }
    // The thread has to end here, before the flags that run still writes are destroyed.
    ~SlowToStop() override { klom::stopThreadWithoutForce (*this, 10); }

    void run() override
    {
        started = true;

        while (!threadShouldExit())
            wait (-1);

        // 300 ms is far beyond the 10 ms allowed, so the stop misses its time-out. The flag comes
        // last, so a killed thread would leave it false.
        juce::Thread::sleep (300);
        finishedItsWork = true;
    }

    std::atomic<bool> started{false};
    std::atomic<bool> finishedItsWork{false};
};
} // namespace

TEST (ThreadStopping, ThreadThatMissesItsTimeOutIsWaitedForNotKilled)
{
    SlowToStop worker;
    worker.startThread();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return worker.started.load(); }));

    // false reports the missed time-out, yet the call returns only after run has ended.
    EXPECT_FALSE (klom::stopThreadWithoutForce (worker, 10));
    EXPECT_TRUE (worker.finishedItsWork.load());
    EXPECT_FALSE (worker.isThreadRunning());
}

TEST (TimedCallback, CallsItsFunctionOnTheMessageThreadUntilStopped)
{
    int calls = 0;
    klom::TimedCallback ticker (
        [&]
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++calls;
        });
    EXPECT_FALSE (ticker.isTimerRunning());

    ticker.startTimer (5);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return calls >= 3; }));

    ticker.stopTimer();
    const auto seen = calls;
    // 30 ms is six timer periods, enough for a tick that outlived the stop to show.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (calls, seen);
}
