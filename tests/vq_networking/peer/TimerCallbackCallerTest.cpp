#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_networking/timing/SharedTimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using testing::ElementsAre;
using vq_networking::TimerCallbackCaller;

namespace
{
// Runs the message loop until done() holds; the bound only keeps a broken build
// from hanging, it is not a speed requirement.
bool pumpUntil (const std::function<bool()>& done)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

    while (!done() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

bool onMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }

/** True while the system has the thread of this process asleep, that is
    blocked in a wait rather than running or ready to run. */
bool timerCallerTestThreadSleeps (pid_t threadId)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (threadId) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto end = line.rfind (')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}
} // namespace

TEST (TimerCallbackCaller, RunsCallbacksOnTheMessageThreadInTheOrderTheyWereQueued)
{
    TimerCallbackCaller caller (33);
    std::vector<int> order;
    bool allOnMessageThread = true;

    // One after the other from three threads: the order is the order in which
    // callOnTimer returned.
    for (int id = 0; id < 3; ++id)
    {
        std::thread poster (
            [&, id]
            {
                caller.callOnTimer (
                    [&, id]
                    {
                        allOnMessageThread = allOnMessageThread && onMessageThread();
                        order.push_back (id);
                    });
            });
        poster.join();
    }

    EXPECT_TRUE (order.empty());
    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 3; }));
    EXPECT_THAT (order, ElementsAre (0, 1, 2));
    EXPECT_TRUE (allOnMessageThread);
}

TEST (TimerCallbackCaller, KeepsEachThreadsOrderWhenThreadsQueueAtOnce)
{
    TimerCallbackCaller caller (1);
    constexpr int threadCount = 3;
    constexpr int perThread = 200;
    std::vector<std::vector<int>> runs (threadCount);
    int total = 0;

    std::vector<std::thread> posters;

    for (int t = 0; t < threadCount; ++t)
        posters.emplace_back (
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                    caller.callOnTimer (
                        [&, t, i]
                        {
                            runs[(size_t)t].push_back (i);
                            ++total;
                        });
            });

    ASSERT_TRUE (pumpUntil ([&] { return total == threadCount * perThread; }));

    for (auto& poster : posters)
        poster.join();

    for (const auto& run : runs)
    {
        ASSERT_EQ (run.size(), (size_t)perThread);

        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ (run[(size_t)i], i);
    }
}

TEST (TimerCallbackCaller, WorkQueuedByACallbackRunsInTheSameTick)
{
    TimerCallbackCaller caller (33);
    std::vector<juce::String> order;

    caller.callOnTimer (
        [&]
        {
            order.push_back ("first");

            // Anything else the message loop has to do waits for the whole queue.
            juce::MessageManager::callAsync ([&] { order.push_back ("other message"); });
            caller.callOnTimer ([&] { order.push_back ("follow-up"); });
        });

    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 3; }));
    EXPECT_THAT (order, ElementsAre ("first", "follow-up", "other message"));
}

TEST (TimerCallbackCaller, WorkOtherThreadsQueueDuringATickWaitsForTheNextTick)
{
    TimerCallbackCaller caller (33);
    std::vector<juce::String> order;

    caller.callOnTimer (
        [&]
        {
            order.push_back ("first");
            juce::MessageManager::callAsync ([&] { order.push_back ("other message"); });

            // Peers that keep sending must not keep the message thread in one tick:
            // what a network thread queues meanwhile lets other messages in first.
            std::thread network ([&] { caller.callOnTimer ([&] { order.push_back ("from the network"); }); });
            network.join();
        });

    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 3; }));
    EXPECT_THAT (order, ElementsAre ("first", "other message", "from the network"));
}

TEST (TimerCallbackCaller, ATickEndsWhileAnotherThreadKeepsQueueing)
{
    TimerCallbackCaller caller (1);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::thread network (
        [&]
        {
            while (!stop)
            {
                caller.callOnTimer ([&] { ++runs; });
                std::this_thread::yield();
            }
        });

    // Other messages still get their turn.
    bool otherMessageRan = false;
    ASSERT_TRUE (pumpUntil ([&] { return runs > 100; }));
    juce::MessageManager::callAsync ([&] { otherMessageRan = true; });
    EXPECT_TRUE (pumpUntil ([&] { return otherMessageRan; }));
    stop = true;
    network.join();
}

TEST (TimerCallbackCaller, StopDestroysQueuedCallbacksWithoutRunningThem)
{
    auto caller = std::make_unique<TimerCallbackCaller> (1);
    auto captured = std::make_shared<int> (0);
    int runs = 0;

    for (int i = 0; i < 3; ++i)
        caller->callOnTimer ([&runs, captured] { ++runs; });

    EXPECT_EQ (captured.use_count(), 4);

    caller->stopTimerCallbacks();
    EXPECT_EQ (captured.use_count(), 1);

    // Queued after the stop: kept, never run, destroyed with the caller.
    caller->callOnTimer ([&runs, captured] { ++runs; });

    // Five ticks of another caller with the same interval prove that timers did
    // fire meanwhile: each step queues the next only after its tick has ended.
    TimerCallbackCaller witness (1);
    int witnessTicks = 0;
    std::function<void()> tick = [&]
    {
        if (++witnessTicks < 5)
            juce::MessageManager::callAsync ([&] { witness.callOnTimer (std::function<void()> (tick)); });
    };
    witness.callOnTimer (std::function<void()> (tick));
    ASSERT_TRUE (pumpUntil ([&] { return witnessTicks >= 5; }));

    EXPECT_EQ (runs, 0);
    EXPECT_EQ (captured.use_count(), 2);

    caller.reset();
    EXPECT_EQ (captured.use_count(), 1);
    EXPECT_EQ (runs, 0);
}

TEST (TimerCallbackCaller, DiscardedCallbackMayQueueWorkAsItIsDestroyed)
{
    TimerCallbackCaller caller (33);

    // Tears down like an owner's state whose destructor still posts a step.
    struct PostsOnDestruction
    {
        TimerCallbackCaller& target;
        ~PostsOnDestruction()
        {
            target.callOnTimer ([] {});
        }
    };

    std::shared_ptr<PostsOnDestruction> posts (new PostsOnDestruction{caller});
    caller.callOnTimer ([posts] {});
    posts.reset();

    caller.stopTimerCallbacks();
    SUCCEED();
}

#if !JUCE_DEBUG
// In debug builds the empty function stops at an assertion, which is the point.
TEST (TimerCallbackCaller, EmptyFunctionIsRefused)
{
    TimerCallbackCaller caller (1);
    bool ran = false;

    caller.callOnTimer (std::function<void()>());
    caller.callOnTimer ([&] { ran = true; });

    EXPECT_TRUE (pumpUntil ([&] { return ran; }));
}
#endif

TEST (TimerCallbackCaller, DestroyedOnAHostThreadDuringATickItReturnsAfterTheTickAndNothingRunsAfterwards)
{
    // A host deletes an instance from a thread of its own while the message
    // thread runs the instance's queued work.
    auto caller = std::make_unique<TimerCallbackCaller> (33);
    std::atomic<bool> inTick{false}, destroying{false}, tickEnded{false}, destroyed{false};
    std::atomic<bool> tickEndedBeforeTheDestructorReturned{false};
    std::atomic<int> laterRuns{0};
    std::atomic<pid_t> hostThreadId{0};

    caller->callOnTimer (
        [&]
        {
            inTick = true;

            // Until the host thread waits inside the destructor: had the tick
            // ended while that thread was held up on its way there, the next
            // tick would rightly have run the function queued meanwhile.
            for (int i = 0; i < 20000 && !(destroying && timerCallerTestThreadSleeps (hostThreadId.load())); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            tickEnded = true;
        });

    std::thread host (
        [&]
        {
            hostThreadId = ::gettid();

            while (!inTick)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            caller->callOnTimer ([&] { ++laterRuns; });
            destroying = true;
            caller.reset();
            tickEndedBeforeTheDestructorReturned = tickEnded.load();
            destroyed = true;
        });

    ASSERT_TRUE (pumpUntil ([&] { return destroyed.load(); }));
    host.join();
    EXPECT_TRUE (tickEndedBeforeTheDestructorReturned);

    // Other runners go on ticking; the destroyed one's work never runs.
    TimerCallbackCaller witness (33);
    int witnessTicks = 0;
    std::function<void()> tick = [&]
    {
        if (++witnessTicks < 3)
            juce::MessageManager::callAsync ([&] { witness.callOnTimer (std::function<void()> (tick)); });
    };
    witness.callOnTimer (std::function<void()> (tick));
    ASSERT_TRUE (pumpUntil ([&] { return witnessTicks >= 3; }));
    EXPECT_EQ (laterRuns.load(), 0);
}

TEST (TimerCallbackCaller, ManyRunnersTogetherLetOtherMessagesInAndTakeTurns)
{
    // Two busy runners, as many instances' runners in one process: a framework
    // timer pass calls both in one message. A message posted meanwhile (a host
    // thread asking for the message thread's lock, say) gets its turn after the
    // time the runners share, not after all their work; and the runner the pass
    // left out runs before the other has finished.
    constexpr int perRunner = 20;
    TimerCallbackCaller first (33), second (33);
    std::vector<juce::String> order;
    int ran = 0;
    int ranBeforeTheOtherMessage = -1;

    const auto busy = [] { std::this_thread::sleep_for (std::chrono::milliseconds (2)); };

    for (int i = 0; i < perRunner; ++i)
    {
        first.callOnTimer (
            [&, i]
            {
                if (i == 0)
                    juce::MessageManager::callAsync ([&] { ranBeforeTheOtherMessage = ran; });

                busy();
                order.push_back ("first");
                ++ran;
            });
        second.callOnTimer (
            [&]
            {
                busy();
                order.push_back ("second");
                ++ran;
            });
    }

    ASSERT_TRUE (pumpUntil ([&] { return ran == 2 * perRunner; }));
    EXPECT_GE (ranBeforeTheOtherMessage, 1);
    EXPECT_LT (ranBeforeTheOtherMessage, 2 * perRunner);

    // Neither runner's work all ran before the other's began.
    const auto firstSecond = std::find (order.begin(), order.end(), "second") - order.begin();
    const auto lastFirst = std::find (order.rbegin(), order.rend(), "first").base() - order.begin() - 1;
    EXPECT_LT (firstSecond, lastFirst) << juce::StringArray (order.data(), (int)order.size()).joinIntoString (" ");
}

// A host with many instances holds hundreds of runners: one with nothing
// queued makes no timer calls, and one that gets work runs it and goes quiet
// again.
TEST (TimerCallbackCaller, RunnersWithNothingQueuedMakeNoTimerCalls)
{
    std::vector<std::unique_ptr<TimerCallbackCaller>> runners;

    for (int i = 0; i < 200; ++i)
        runners.push_back (std::make_unique<TimerCallbackCaller> (33));

    const auto quietWindow = [&]
    {
        const auto before = vq_networking::SharedTimer::callsMade();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        return vq_networking::SharedTimer::callsMade() - before;
    };

    // Ticking while idle, the 200 would make about 900 calls in 150 ms.
    EXPECT_LT (quietWindow(), 20u);

    bool ran = false;
    runners[7]->callOnTimer ([&] { ran = true; });
    ASSERT_TRUE (pumpUntil ([&] { return ran; }));

    // The runner that ran something may tick once more to find nothing left.
    EXPECT_LT (quietWindow(), 20u);

    // And a function queued from another thread after that still runs.
    ran = false;
    std::thread poster ([&] { runners[3]->callOnTimer ([&] { ran = true; }); });
    poster.join();
    EXPECT_TRUE (pumpUntil ([&] { return ran; }));
}

TEST (TimerCallbackCaller, AFunctionThatDestroysItsOwnRunnerEndsTheTickThere)
{
    // An owner torn down by work its own runner ran (a session rebuilt from a
    // change it handled, say): nothing of the runner is touched afterwards, and
    // what it still held never runs.
    auto* caller = new TimerCallbackCaller (33);
    bool destroyed = false;
    int laterRuns = 0;

    caller->callOnTimer (
        [&]
        {
            // A follow-up queued in the same tick, which would run next.
            caller->callOnTimer ([&] { ++laterRuns; });
            delete caller;
            destroyed = true;
        });
    caller->callOnTimer ([&] { ++laterRuns; });

    ASSERT_TRUE (pumpUntil ([&] { return destroyed; }));

    // Other runners go on ticking meanwhile.
    TimerCallbackCaller witness (33);
    int witnessTicks = 0;
    std::function<void()> tick = [&]
    {
        if (++witnessTicks < 3)
            juce::MessageManager::callAsync ([&] { witness.callOnTimer (std::function<void()> (tick)); });
    };
    witness.callOnTimer (std::function<void()> (tick));
    ASSERT_TRUE (pumpUntil ([&] { return witnessTicks >= 3; }));
    EXPECT_EQ (laterRuns, 0);
}
