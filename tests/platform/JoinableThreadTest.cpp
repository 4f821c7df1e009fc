/*
 * Starts threads and checks them from outside through Linux's /proc/self/task: whether the system
 * still lists them and under which name. The waiting worker publishes its system id and then
 * sleeps until stopped, so a test starts it, waits for the id and then looks it up.
 */
#include "platform/JoinableThread.h"
#include "platform/ThreadStarting.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
/** A worker that notes its system thread id and then waits until asked to end. */
struct Waiter : public platform::JoinableThread
{
    explicit Waiter (const juce::String& name = "test waiter")
        : platform::JoinableThread (name)
    {
    }

    // The stop has to be here: once this destructor ends, tid and this run() are gone, and a
    // running thread would still use them.
    ~Waiter() override { stopThread (10000); }

    void run() override
    {
        tid = (int)syscall (SYS_gettid);

        // The flag is tested again after each wake, so a wake for another reason does not end the
        // run.
        while (!threadShouldExit())
            wait (-1);
    }

    std::atomic<int> tid{0};
};

bool systemListsThread (int tid) { return juce::File ("/proc/self/task/" + juce::String (tid)).exists(); }

juce::String systemNameOf (int tid)
{
    return juce::File ("/proc/self/task/" + juce::String (tid) + "/comm").loadFileAsString().trim();
}

// Zero means the thread has not reached run() yet; it is also the answer after 20 seconds without
// an id, so callers check for it.
int waitForTid (const Waiter& waiter)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (waiter.tid.load() == 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    return waiter.tid.load();
}
} // namespace

TEST (JoinableThread, StoppedThreadIsNoLongerListedBySystem)
{
    // The framework's own thread, detached, was still listed now and then right
    // after its stop returned; many rounds make such a window show.
    for (int round = 0; round < 200; ++round)
    {
        Waiter waiter;
        ASSERT_TRUE (waiter.startThread (juce::Thread::Priority::low));
        EXPECT_TRUE (waiter.isThreadRunning());
        const auto tid = waitForTid (waiter);
        ASSERT_NE (tid, 0);

        EXPECT_TRUE (waiter.stopThread (10000));
        EXPECT_FALSE (waiter.isThreadRunning());
        ASSERT_FALSE (systemListsThread (tid)) << "round " << round;
    }
}

TEST (JoinableThread, SystemNameIsTheNameCutToFifteenBytes)
{
    struct Case
    {
        const char* name;
        const char* systemName;
    };

    // Linux keeps at most 15 bytes of a thread name, so the 17 of "klom sample index" lose their
    // last two.
    const Case cases[]{{"short", "short"},
                       {"klom sample index", "klom sample ind"},
                       {"exactly fifteen", "exactly fifteen"},
                       // A two-byte character that would straddle the cut is left out whole.
                       {"fourteen bytes\xc3\xa9", "fourteen bytes"}};

    for (const auto& c : cases)
    {
        Waiter waiter (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (waiter.getThreadName(), juce::String::fromUTF8 (c.name));
        ASSERT_TRUE (waiter.startThread());
        const auto tid = waitForTid (waiter);
        ASSERT_NE (tid, 0);
        EXPECT_EQ (systemNameOf (tid), juce::String::fromUTF8 (c.systemName)) << c.name;
        waiter.stopThread (10000);
    }
}

TEST (JoinableThread, StartsAgainAfterItsRunEndedAndRefusesASecondStartWhileRunning)
{
    struct Once : public platform::JoinableThread
    {
        Once()
            : platform::JoinableThread ("once")
        {
        }
        ~Once() override { stopThread (10000); }
        void run() override { ++runs; }
        std::atomic<int> runs{0};
    };

    Once once;

    for (int i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE (once.startThread());
        // The next start may only come once this run has ended, since a running thread refuses it.
        ASSERT_TRUE (once.waitForThreadToExit (20000));
        EXPECT_EQ (once.runs.load(), i);
    }

    Waiter waiter;
    ASSERT_TRUE (waiter.startThread());
    EXPECT_FALSE (waiter.startThread());
    EXPECT_FALSE (platform::startRealtimeThread (waiter, 5));
}

TEST (JoinableThread, RealtimeStartFallsBackToAnOrdinaryThreadWhenNotAllowed)
{
    Waiter waiter;
    ASSERT_TRUE (platform::startRealtimeThread (waiter, 8));
    ASSERT_NE (waitForTid (waiter), 0);
    // Still running after 20 ms: the worker waits in run() whichever kind of thread it was given.
    EXPECT_FALSE (waiter.waitForThreadToExit (20));
    EXPECT_TRUE (waiter.stopThread (10000));
}
