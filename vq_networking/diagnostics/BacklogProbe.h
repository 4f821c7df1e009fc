#pragma once

#include <cstddef>
#include <functional>

namespace vq_networking
{

/** Finds a backlog in a running process: with VQ_BACKLOG_MS set to an interval
    in milliseconds, one thread of the process writes to stderr, at that
    interval, what its sockets' send queues and outboxes and its callback
    runners hold, and how long a message posted to the message thread waited
    for its turn. Off (nothing registered, no thread) without the variable. */
class BacklogProbe
{
public:
    struct Counts
    {
        size_t sockets = 0;
        size_t queuedFrames = 0, queuedBytes = 0; // not yet in an outbox
        size_t outboxFrames = 0, outboxBytes = 0, largestOutboxBytes = 0;
        size_t injected = 0;
        size_t poolBytes = 0;
        size_t runners = 0, runnerFunctions = 0, longestRunnerQueue = 0;
        const char* longestRunnerType = ""; // the dynamic type of the runner with the longest queue
    };

    /** Adds what the source holds to the counts; called on the probe's thread. */
    using Source = std::function<void (Counts&)>;

    static bool isOn();

    /** Registers a source under its owner's address, when the probe is on.
        remove() before the owner's state goes: it waits for a sampling that
        reads the source. Never call either while holding a lock the source takes. */
    static void add (const void* owner, Source source);
    static void remove (const void* owner);
};

} // namespace vq_networking
