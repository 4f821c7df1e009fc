/*
 * Swaps the live pair of sink and buffer under an exclusive lock, while feeders share that lock
 * just long enough to test for a buffer and enqueue. Opening and closing both run through replace
 * and differ in what becomes of the old buffer's messages.
 */
#include "bridge/JitterBufferSlot.h"

JitterBufferSlot::JitterBufferSlot (PeerActivityMonitor& monitorToUse)
    : monitor (monitorToUse)
{
}

JitterBufferSlot::~JitterBufferSlot() { close(); }

void JitterBufferSlot::open (std::unique_ptr<MidiSink> sink)
{
    Output next;
    // Made before the move, which empties the pointer; the sink object itself stays where the
    // buffer was told it is.
    next.buffer = std::make_unique<JitterBuffer> (*sink, monitor);
    next.sink = std::move (sink);
    replace (std::move (next), Retiring::flushed);
}

void JitterBufferSlot::close() { replace ({}, Retiring::discarded); }

void JitterBufferSlot::replace (Output next, Retiring retiring)
{
    {
        const std::unique_lock scope (outputLock);
        std::swap (output, next);
    }

    // next now holds the old output, out of every feeder's reach: it lets go of
    // its messages and dies outside the lock, its buffer before its sink.
    if (retiring == Retiring::flushed && next.buffer != nullptr)
        next.buffer->retire();

    next.buffer.reset();
    next.sink.reset();
}

bool JitterBufferSlot::isOpen() const
{
    const std::shared_lock scope (outputLock);
    return output.buffer != nullptr;
}

void JitterBufferSlot::receive (const vq_networking::MidiMessage& message, const juce::Uuid& sender)
{
    // Counted before the buffer is looked for, so messages dropped while the slot is closed count
    // too.
    monitor.countReceived (sender, (juce::int64)juce::Time::getMillisecondCounter());

    const std::shared_lock scope (outputLock);

    if (output.buffer != nullptr)
        output.buffer->enqueue (JitterBuffer::IncomingMidiMessage{message, sender});
}

void JitterBufferSlot::releasePeer (const juce::Uuid& peer, bool disconnected)
{
    const std::shared_lock scope (outputLock);

    if (output.buffer != nullptr)
        output.buffer->enqueue (JitterBuffer::PeerToRelease{peer, disconnected});
}
