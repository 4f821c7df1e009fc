/*
 * Checks a worker pool from both ends of its life: that its named threads run each job, and what
 * its destruction does with jobs still running or queued. Jobs write to variables declared before
 * the pool, so these outlive it, and the tests wait on them with pumpUntil.
 */
#include "platform/WorkerThreads.h"

#include "TestSupport.h"
#include "ThreadNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

TEST (WorkerThreads, RunEveryJobOnThreadsThatCarryTheirOwnersName)
{
    std::mutex lock;
    std::vector<int> done;
    std::set<juce::String> namesSeen;

    {
        platform::WorkerThreads workers ("vq test jobs", 2);
        EXPECT_EQ (workers.size(), 2);
        ASSERT_TRUE (vq_test::pumpUntil ([] { return vq_test::countThreadsNamed ("vq test jobs") == 2; }));

        for (int i = 0; i < 50; ++i)
            workers.addJob (
                [&, i]
                {
                    const auto name = vq_test::namesOfThreads()[(int)::gettid()];
                    const std::lock_guard guard (lock);
                    done.push_back (i);
                    namesSeen.insert (name);
                });

        // The wait has to come before the pool goes, as its destruction drops jobs that are still
        // queued.
        ASSERT_TRUE (vq_test::pumpUntil (
            [&]
            {
                const std::lock_guard guard (lock);
                return done.size() == 50;
            }));
    }

    // Once the pool is gone, none of its threads is left.
    EXPECT_EQ (vq_test::countThreadsNamed ("vq test jobs"), 0);
    // Two threads finish jobs in no fixed order, so the numbers are sorted before they are
    // compared with 0 to 49.
    std::sort (done.begin(), done.end());

    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (done[(size_t)i], i);

    EXPECT_EQ (namesSeen, std::set<juce::String>{"vq test jobs"});
}

TEST (WorkerThreads, DestructionDropsQueuedJobsAndWaitsForTheRunningOne)
{
    std::atomic<bool> dropped{false}, started{false}, finished{false};
    std::atomic<int> laterJobs{0};

    // Goes when the last queued job holding it goes. The running job ends only
    // then, so that it ends while the pool is being destroyed, however late
    // the destruction begins: had it ended earlier, the queued jobs would run.
    struct DropSignal
    {
        explicit DropSignal (std::atomic<bool>& flagToSet)
            : flag (flagToSet)
        {
        }
        ~DropSignal() { flag = true; }
        std::atomic<bool>& flag;
    };

    auto signal = std::make_shared<DropSignal> (dropped);
    auto workers = std::make_unique<platform::WorkerThreads> ("vq test slow", 1);
    workers->addJob (
        [&]
        {
            started = true;
            // The limit keeps a failing test from hanging: without the signal the job ends after
            // 20 seconds.
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            while (!dropped && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);

            finished = true;
        });

    for (int i = 0; i < 5; ++i)
        workers->addJob ([&, signal] { ++laterJobs; });

    // Now only the queued jobs hold the signal; a copy kept here would hold off the flag, and the
    // running job would wait out its limit.
    signal.reset();
    // Until the slow job has been taken off the queue, the count below could be 6.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return started.load(); }));
    EXPECT_EQ (workers->queuedJobs(), 5);
    EXPECT_FALSE (dropped);

    workers.reset();

    EXPECT_TRUE (finished);
    EXPECT_EQ (laterJobs, 0);
    EXPECT_EQ (vq_test::countThreadsNamed ("vq test slow"), 0);
}
