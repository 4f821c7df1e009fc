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

        ASSERT_TRUE (vq_test::pumpUntil (
            [&]
            {
                const std::lock_guard guard (lock);
                return done.size() == 50;
            }));
    }

    // Once the pool is gone, none of its threads is left.
    EXPECT_EQ (vq_test::countThreadsNamed ("vq test jobs"), 0);
    std::sort (done.begin(), done.end());

    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (done[(size_t)i], i);

    EXPECT_EQ (namesSeen, std::set<juce::String>{"vq test jobs"});
}

TEST (WorkerThreads, DestructionDropsQueuedJobsAndWaitsForTheRunningOne)
{
    std::atomic<bool> release{false}, started{false}, finished{false};
    std::atomic<int> laterJobs{0};

    auto workers = std::make_unique<platform::WorkerThreads> ("vq test slow", 1);
    workers->addJob (
        [&]
        {
            started = true;

            while (!release)
                juce::Thread::sleep (1);

            finished = true;
        });

    for (int i = 0; i < 5; ++i)
        workers->addJob ([&] { ++laterJobs; });

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return started.load(); }));
    EXPECT_EQ (workers->queuedJobs(), 5);

    std::thread releaser (
        [&]
        {
            juce::Thread::sleep (50);
            release = true;
        });

    workers.reset();
    releaser.join();

    EXPECT_TRUE (finished);
    EXPECT_EQ (laterJobs, 0);
    EXPECT_EQ (vq_test::countThreadsNamed ("vq test slow"), 0);
}
