#include "platform/WorkerThreads.h"

namespace platform
{

class WorkerThreads::Worker final : public JoinableThread
{
public:
    Worker (WorkerThreads& ownerToUse, const juce::String& name)
        : JoinableThread (name)
        , owner (ownerToUse)
    {
    }

    ~Worker() override { stopThread (-1); }

    void run() override
    {
        while (auto job = owner.nextJob (*this))
            job();
    }

private:
    WorkerThreads& owner;
};

WorkerThreads::WorkerThreads (const juce::String& threadName, int numberOfThreads)
{
    for (int i = 0; i < juce::jmax (1, numberOfThreads); ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this, threadName));
        workers.back()->startThread();
    }
}

WorkerThreads::~WorkerThreads()
{
    {
        const std::lock_guard guard (lock);
        closing = true;
        jobs.clear();
    }

    for (auto& worker : workers)
        worker->signalThreadShouldExit();

    for (auto& worker : workers)
        worker->notify();

    // Each worker's destructor joins it after its running job has ended.
    workers.clear();
}

void WorkerThreads::addJob (std::function<void()> job)
{
    if (job == nullptr)
        return;

    const std::lock_guard guard (lock);

    if (closing)
        return;

    jobs.push_back (std::move (job));

    // Every worker is woken: one that was not waiting keeps the signal for its
    // next wait. Under the lock, so that a closing pool's workers stay in place.
    for (auto& worker : workers)
        worker->notify();
}

int WorkerThreads::queuedJobs() const
{
    const std::lock_guard guard (lock);
    return (int)jobs.size();
}

std::function<void()> WorkerThreads::nextJob (Worker& worker)
{
    for (;;)
    {
        {
            const std::lock_guard guard (lock);

            if (closing || worker.threadShouldExit())
                return {};

            if (!jobs.empty())
            {
                auto job = std::move (jobs.front());
                jobs.pop_front();
                return job;
            }
        }

        worker.wait (-1);
    }
}

} // namespace platform
