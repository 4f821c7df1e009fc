#pragma once

#include "bridge/JitterBuffer.h"
#include "bridge/MidiSink.h"
#include "bridge/PeerActivityMonitor.h"

#include <memory>
#include <shared_mutex>

/** The bridge's current jitter buffer and its sink, handed over safely between
    the message thread, which opens and replaces them with the MIDI output, and
    the peer's threads, which feed "/midi" and release requests into them.

    The main component owns one. Its "/midi" listener calls receive, and its
    note releaser calls releasePeer: with false when a peer's messages may have
    been lost, with true when the peer disconnected. */
class JitterBufferSlot
{
public:
    explicit JitterBufferSlot (PeerActivityMonitor& monitor);

    /** Closes first: the buffer and its timer are gone before the sink. */
    ~JitterBufferSlot();

    /** Replaces sink and buffer with a fresh buffer on the new sink; nothing of
        the old buffer is carried over. The old buffer first lets everything go
        to its own sink, its held notes ended (JitterBuffer::retire), so the
        caller keeps the old sink's output open until this returns. Message thread. */
    void open (std::unique_ptr<MidiSink> sink);

    /** Drops sink and buffer, the buffer first, discarding what it still holds.
        Message thread. */
    void close();

    bool isOpen() const;

    /** A received "/midi" message: counted for its sender, then queued on the
        buffer when there is one, else dropped. Any thread. */
    void receive (const vq_networking::MidiMessage& message, const juce::Uuid& sender);

    /** Ends the peer's held notes through the buffer, when there is one. Any thread. */
    void releasePeer (const juce::Uuid& peer, bool disconnected);

private:
    struct Output
    {
        // Declared in this order so the buffer, whose timer calls the sink, goes first.
        std::unique_ptr<MidiSink> sink;
        std::unique_ptr<JitterBuffer> buffer;
    };

    enum class Retiring
    {
        flushed,
        discarded
    };

    void replace (Output next, Retiring retiring);

    PeerActivityMonitor& monitor;

    // Feeders share it for as long as one enqueue takes; open and close hold it
    // alone only to swap, and destroy the old buffer outside it.
    mutable std::shared_mutex outputLock;
    Output output;
};
