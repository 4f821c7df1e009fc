#pragma once

#include "bridge/DropCounter.h"
#include "bridge/MidiSink.h"
#include "bridge/PeerActivityMonitor.h"
#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/midi/HeldNotes.h"
#include "vq_networking/peer/UuidOrder.h"

#include <concurrentqueue/concurrentqueue.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <map>
#include <optional>

/** Evens out the network's timing jitter of the room's "/midi" before it
    reaches the bridge's MIDI output.

    Per sender it remembers how much longer than its quickest recent message
    each message was under way, and holds the quicker ones back by the
    difference (at most 250 ms), so every message of a sender leaves with about
    the same total delay and never out of the sender's order. It also ends the
    notes of senders that left or may have lost messages, and refuses a note-on
    that its own note-off overtook, so the DAW records no hanging notes.

    Threads: any thread enqueues; the 1 ms timer thread alone runs the passes,
    owns everything else here and is the only caller of the sink. */
class JitterBuffer : private juce::HighResolutionTimer
{
public:
    /** Most entries each of the two queues and the pending list holds; beyond
        that the newest is dropped, so a flood from the network cannot grow
        memory without end. */
    static constexpr int maxQueued = 4096;

    static constexpr juce::int64 maxDelayMs = 250;
    static constexpr juce::int64 windowRestartMs = 1000;
    static constexpr int windowSize = 16;

    struct IncomingMidiMessage
    {
        vq_networking::MidiMessage message;
        juce::Uuid sender;
    };

    struct PeerToRelease
    {
        juce::Uuid peer;
        /** True when the peer has left: its timing is forgotten as well. */
        bool disconnected = false;
    };

    struct PendingMessage
    {
        juce::MidiMessage message;
        juce::int64 due = 0;
        juce::Uuid sender;
    };

    struct JitterState
    {
        static constexpr juce::int64 empty = std::numeric_limits<juce::int64>::min();

        JitterState();

        std::array<juce::int64, windowSize> offsets;
        std::array<juce::int64, windowSize> lateness;
        int next = 0;
        juce::int64 lastDue = std::numeric_limits<juce::int64>::min();
    };

    struct DropCounts
    {
        juce::int64 incoming = 0;
        juce::int64 peersToRelease = 0;
        juce::int64 pending = 0;
    };

    enum class Passes
    {
        /** Every millisecond on the buffer's own timer thread. */
        timed,
        /** Only when process is called: for stepping through time. */
        stepped
    };

    /** The timer starts last, once everything it touches exists. */
    JitterBuffer (MidiSink& sink, PeerActivityMonitor& monitor, Passes passes = Passes::timed);

    /** Stops the timer (waiting for a running pass) before any member goes;
        whatever is pending or held is discarded without a sound. */
    ~JitterBuffer() override;

    /** Lets everything go before the buffer is replaced: stops the timer
        (waiting for a running pass), then sends what was queued or pending to
        the sink at once, in order, and ends every note still held with its
        note-off. The buffer sends nothing after this. Message thread, while the
        sink still lives. */
    void retire();

    /** Queues a received "/midi" message; false when the queue was full. Any thread. */
    bool enqueue (IncomingMidiMessage incomingMessage);

    /** Queues the end of a peer's held notes; false when the queue was full. Any thread. */
    bool enqueue (PeerToRelease request);

    /** One pass at the given time of the millisecond counter: takes in what was
        queued before it began, then sends whatever is due. The timer calls it every millisecond. */
    void process (juce::int64 now);

    /** What the bounds turned away so far. Any thread. */
    DropCounts getDropCounts() const;

    /** Messages waiting for their time. Timer thread, or while stepping. */
    int getNumPending() const noexcept { return pending.size(); }

private:
    void hiResTimerCallback() override;

    void takeIn (IncomingMidiMessage& incomingMessage, juce::int64 now);
    juce::int64 schedule (const juce::Uuid& sender, juce::int64 senderTimeMs, juce::int64 now);
    void release (const PeerToRelease& request, juce::int64 now);
    bool appendPending (juce::MidiMessage message, juce::int64 due, const juce::Uuid& sender, juce::int64 now);
    void sendDue (juce::int64 now);
    void sendNow (const juce::MidiMessage& message, const juce::Uuid& sender, juce::int64 now);

    static juce::int64 millisecondCounterNow();

    MidiSink& sink;
    PeerActivityMonitor& monitor;
    moodycamel::ConcurrentQueue<IncomingMidiMessage> incoming;
    std::map<juce::Uuid, JitterState, vq_networking::UuidLess> jitter;
    juce::Array<PendingMessage> pending;
    vq_networking::HeldNotes heldNotes;
    moodycamel::ConcurrentQueue<PeerToRelease> peersToRelease;

    // Producers reserve a place before they enqueue, so a queue never holds
    // more than maxQueued entries even with many producers at once.
    std::atomic<int> incomingCount{0};
    std::atomic<int> peersToReleaseCount{0};
    DropCounter incomingDrops{"incoming MIDI"};
    DropCounter peersToReleaseDrops{"peer release"};
    DropCounter pendingDrops{"pending MIDI"};

    // Where each pass takes its messages out of the queue; kept, so a pass builds no message of its own.
    IncomingMidiMessage dequeued{vq_networking::MidiMessage ({}, {}), {}};
};
