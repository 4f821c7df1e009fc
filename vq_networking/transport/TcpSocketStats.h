#pragma once

#include "vq_networking/messages/Address.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vq_networking
{

/** Timing record of one TcpSocket, kept for the socket's whole life.
    The manager thread records; the report maker reads. Counters are atomics;
    the ring of recent stalls has its own lock and never allocates after construction. */
class TcpSocketStats
{
public:
    enum class Operation : std::int32_t
    {
        connecting = 0,
        writing = 1,
        reading = 2,
        queueLatency = 3,
        loopPass = 4
    };

    struct Counter
    {
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> failed{0};
        std::atomic<std::uint64_t> totalMicros{0};
        std::atomic<std::uint64_t> maxMicros{0};
    };

    struct Stall
    {
        juce::Time time;
        Operation operation = Operation::connecting;
        Address address;
        double durationMs = 0.0;
        bool ok = true;
    };

    struct Duration
    {
        std::int64_t count = 0;
        std::int64_t failed = 0;
        double totalMs = 0.0;
        double maxMs = 0.0;
    };

    struct Snapshot
    {
        Duration connecting, writing, reading, queueLatency, loopPass;
        std::int64_t stalls = 0;
        juce::Time since;
    };

    static constexpr double stallThresholdMs = 100.0;
    static constexpr int stallCapacity = 200;

    TcpSocketStats();

    /** For connecting, writing, reading and queueLatency; loop passes go through recordLoopPass. */
    void record (Operation operation, const Address& address, double ms, bool ok);
    void recordLoopPass (double ms);

    Snapshot snapshot() const;
    std::vector<Stall> recentStalls() const;
    juce::String formatSummary (const Snapshot& snapshot) const;

    static juce::String getLabel (Operation operation);

private:
    static std::uint64_t toMicros (double ms);
    static void raiseMax (std::atomic<std::uint64_t>& max, std::uint64_t value);
    static Duration toDuration (const Counter& counter);

    std::array<Counter, 5> counters;
    std::atomic<std::uint64_t> stalls{0};
    juce::Time since;

    mutable std::mutex lock;
    std::vector<Stall> recent;
    int next = 0;
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE (TcpSocketStats)
};

} // namespace vq_networking
