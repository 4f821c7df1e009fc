#pragma once

#include "platform/JoinableThread.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{

/** A few worker threads under one name of the owner's choosing, taking jobs
    from one queue in the order they came. The framework's pool names its
    threads "Pool", which tells a profiler nothing about whose they are.

    Destruction drops the jobs still queued, lets running ones finish and
    joins every worker: nothing of ours runs once it has returned.

    Threads: any thread may add jobs; the owner destroys. */
class WorkerThreads
{
public:
    WorkerThreads (const juce::String& threadName, int numberOfThreads);
    ~WorkerThreads();

    void addJob (std::function<void()> job);

    /** Jobs queued and not yet taken by a worker. */
    int queuedJobs() const;

    int size() const noexcept { return (int)workers.size(); }

private:
    class Worker;

    /** Waits for a job; empty once the pool is closing. */
    std::function<void()> nextJob (Worker& worker);

    mutable std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool closing = false;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (WorkerThreads)
};

} // namespace platform
