#include "vq_networking/diagnostics/BacklogProbe.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace vq_networking
{

namespace
{
    class BacklogSampler
    {
    public:
        static BacklogSampler& get()
        {
            // Never destroyed: sources of static objects may leave while the process exits.
            static auto* instance = new BacklogSampler();
            return *instance;
        }

        const int intervalMs = juce::SystemStats::getEnvironmentVariable ("VQ_BACKLOG_MS", {}).getIntValue();

        void add (const void* owner, BacklogProbe::Source source)
        {
            const std::lock_guard<std::mutex> lock (sourcesLock);
            sources[owner] = std::move (source);

            if (!started)
            {
                started = true;
                std::thread ([this] { run(); }).detach();
            }
        }

        void remove (const void* owner)
        {
            const std::lock_guard<std::mutex> lock (sourcesLock);
            sources.erase (owner);

            if (sources.empty())
                sourcesLeft.notify_all();
        }

    private:
        void run()
        {
            juce::Thread::setCurrentThreadName ("backlog probe");
            const auto start = juce::Time::getMillisecondCounterHiRes();

            for (;;)
            {
                BacklogProbe::Counts counts;

                {
                    // Ends once the last source has gone: in a plug-in, that is
                    // before the host may unload the code this thread runs.
                    std::unique_lock<std::mutex> lock (sourcesLock);
                    sourcesLeft.wait_for (lock, std::chrono::milliseconds (intervalMs),
                                          [this] { return sources.empty(); });

                    if (sources.empty())
                    {
                        started = false;
                        return;
                    }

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
                              lastWaitMs.load(), pendingSinceMs());
            }
        }

        double pendingSinceMs() const
        {
            const auto posted = postedAtMs.load();
            return posted > 0.0 ? juce::Time::getMillisecondCounterHiRes() - posted : 0.0;
        }

        // Under sourcesLock while a source lives, so the message manager does too.
        void postLatencyProbe()
        {
            if (postedAtMs.load() > 0.0)
                return;

            auto* mm = juce::MessageManager::getInstanceWithoutCreating();

            if (mm == nullptr)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            postedAtMs = now;

            if (!juce::MessageManager::callAsync (
                    [this, now]
                    {
                        lastWaitMs = juce::Time::getMillisecondCounterHiRes() - now;
                        postedAtMs = 0.0;
                    }))
                postedAtMs = 0.0;
        }

        std::mutex sourcesLock;
        std::condition_variable sourcesLeft;
        std::map<const void*, BacklogProbe::Source> sources;
        bool started = false;
        std::atomic<double> lastWaitMs{0.0};
        std::atomic<double> postedAtMs{0.0};
    };
} // namespace

bool BacklogProbe::isOn()
{
    static const bool on = juce::SystemStats::getEnvironmentVariable ("VQ_BACKLOG_MS", {}).getIntValue() > 0;
    return on;
}

void BacklogProbe::add (const void* owner, Source source)
{
    if (isOn())
        BacklogSampler::get().add (owner, std::move (source));
}

void BacklogProbe::remove (const void* owner)
{
    if (isOn())
        BacklogSampler::get().remove (owner);
}

} // namespace vq_networking
