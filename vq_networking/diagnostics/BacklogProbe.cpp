#include "vq_networking/diagnostics/BacklogProbe.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vq_networking
{

namespace
{
    /** The sampling thread and the sources it reads. Made by the first source
        and destroyed by the removal of the last one, which waits for the thread
        to end: in a plug-in, nothing of it runs or stays once the host may
        unload the module's code. */
    class BacklogSampler
    {
    public:
        BacklogSampler()
            : thread ([this] { run(); })
        {
        }

        ~BacklogSampler()
        {
            {
                const std::lock_guard<std::mutex> lock (sourcesLock);
                ending = true;
            }

            sourcesLeft.notify_all();
            thread.join();
        }

        void add (const void* owner, BacklogProbe::Source source)
        {
            const std::lock_guard<std::mutex> lock (sourcesLock);
            sources[owner] = std::move (source);
        }

        /** True when no source is left. */
        bool remove (const void* owner)
        {
            const std::lock_guard<std::mutex> lock (sourcesLock);
            sources.erase (owner);
            return sources.empty();
        }

    private:
        /** What the message thread's answer to a latency probe writes; shared
            with the posted probe, which may run after the sampler has gone. */
        struct Latency
        {
            std::atomic<double> lastWaitMs{0.0};
            std::atomic<double> postedAtMs{0.0};
        };

        void run()
        {
            juce::Thread::setCurrentThreadName ("backlog probe");
            const auto start = juce::Time::getMillisecondCounterHiRes();

            for (;;)
            {
                BacklogProbe::Counts counts;

                {
                    std::unique_lock<std::mutex> lock (sourcesLock);
                    sourcesLeft.wait_for (lock, std::chrono::milliseconds (intervalMs), [this] { return ending; });

                    if (ending)
                        return;

                    for (auto& [owner, source] : sources)
                        source (counts);

                    postLatencyProbe();
                }

                std::fprintf (stderr,
                              "backlog t=%.1f sockets=%zu queued=%zu/%zuB outbox=%zu/%zuB largest=%zuB injected=%zu "
                              "pool=%zuB runners=%zu functions=%zu longest=%zu (%s) message-wait=%.1fms "
                              "pending=%.1fms\n",
                              (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, counts.sockets,
                              counts.queuedFrames, counts.queuedBytes, counts.outboxFrames, counts.outboxBytes,
                              counts.largestOutboxBytes, counts.injected, counts.poolBytes, counts.runners,
                              counts.runnerFunctions, counts.longestRunnerQueue, counts.longestRunnerType,
                              latency->lastWaitMs.load(), pendingSinceMs());
            }
        }

        double pendingSinceMs() const
        {
            const auto posted = latency->postedAtMs.load();
            return posted > 0.0 ? juce::Time::getMillisecondCounterHiRes() - posted : 0.0;
        }

        // Under sourcesLock while a source lives, so the message manager does too.
        void postLatencyProbe()
        {
            if (latency->postedAtMs.load() > 0.0)
                return;

            auto* mm = juce::MessageManager::getInstanceWithoutCreating();

            if (mm == nullptr)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            latency->postedAtMs = now;

            if (!juce::MessageManager::callAsync (
                    [answered = latency, now]
                    {
                        answered->lastWaitMs = juce::Time::getMillisecondCounterHiRes() - now;
                        answered->postedAtMs = 0.0;
                    }))
                latency->postedAtMs = 0.0;
        }

        const int intervalMs = juce::SystemStats::getEnvironmentVariable ("VQ_BACKLOG_MS", {}).getIntValue();
        const std::shared_ptr<Latency> latency = std::make_shared<Latency>();
        std::mutex sourcesLock;
        std::condition_variable sourcesLeft;
        std::map<const void*, BacklogProbe::Source> sources; // under sourcesLock
        bool ending = false;                                 // under sourcesLock

        // Last, so that it starts once everything it reads is made.
        std::thread thread;
    };

    // Constant-initialised and never destroyed: sources of static objects may
    // leave while the statics are destroyed.
    std::mutex samplerLock;
    BacklogSampler* sampler = nullptr; // under samplerLock; null while no source is registered
} // namespace

bool BacklogProbe::isOn()
{
    static const bool on = juce::SystemStats::getEnvironmentVariable ("VQ_BACKLOG_MS", {}).getIntValue() > 0;
    return on;
}

void BacklogProbe::add (const void* owner, Source source)
{
    if (!isOn())
        return;

    const std::lock_guard<std::mutex> lock (samplerLock);

    if (sampler == nullptr)
        sampler = new BacklogSampler();

    sampler->add (owner, std::move (source));
}

void BacklogProbe::remove (const void* owner)
{
    if (!isOn())
        return;

    std::unique_ptr<BacklogSampler> ended;

    {
        const std::lock_guard<std::mutex> lock (samplerLock);

        if (sampler != nullptr && sampler->remove (owner))
            ended.reset (std::exchange (sampler, nullptr));
    }

    // Waits for its thread outside the lock, so that sources coming meanwhile
    // start a sampler of their own rather than wait.
}

} // namespace vq_networking
