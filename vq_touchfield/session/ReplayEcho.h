#pragma once

#include "platform/JoinableThread.h"

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace vq_networking
{
class Peer;
}

namespace vq_touchfield
{
/** Echoes the notes and controllers that the MIDI routine played to every peer
    of the room as "/replay", this peer included, from a thread of its own.

    Building and sending a peer message allocates, so the audio thread only
    copies the raw bytes into a queue reserved up front and wakes this thread
    once per block; the thread builds the messages and sends them in the order
    the events were pushed. When the queue is full the echo is dropped and
    counted: lighting a pad late or not at all is better than allocating in
    the audio callback.

    Threads: push() and wake() from the routine's thread (one at a time);
    everything else from the owner, who stops the thread before the peer goes. */
class ReplayEcho : private platform::JoinableThread
{
public:
    /** The most events waiting to be echoed; further ones are dropped. */
    static constexpr int capacity = 4096;

    explicit ReplayEcho (vq_networking::Peer& peerToSendThrough);
    ~ReplayEcho() override;

    /** Queues one event's bytes (at most three are kept: the status and its two
        data bytes). False, and counted, when the queue is full. Never allocates
        or waits. */
    bool push (const juce::uint8* data, int numBytes) noexcept;

    /** Wakes the sending thread for what was pushed since the last wake; the
        routine calls it once its block's own work is done. */
    void wake() noexcept;

    /** Events dropped because the queue was full. Any thread. */
    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

    /** Ends the thread once what is queued now has been sent. Owner. */
    void stop();

private:
    struct Event
    {
        std::array<juce::uint8, 3> bytes{};
        juce::uint8 size = 0;
    };

    void run() override;
    void sendQueued();

    vq_networking::Peer& peer;
    moodycamel::ConcurrentQueue<Event> queue;
    moodycamel::ProducerToken producer;
    moodycamel::LightweightSemaphore pushed;
    std::atomic<int> queued{0};
    std::atomic<int> dropped{0};
    bool hasPushedSinceWake = false;
};
} // namespace vq_touchfield
