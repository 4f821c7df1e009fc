/*
 * Moves short MIDI events off a time-critical thread and out to the room through a bounded queue.
 * push() copies the bytes and wake() signals a semaphore; the thread in run() then drains the
 * queue and sends each event to all peers. stop() sets the exit flag before it signals, so the
 * woken thread sees it, drains once more and ends.
 */
#include "vq_touchfield/session/ReplayEcho.h"

#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/messages/ReplayMessage.h"

#include <algorithm>

namespace vq_touchfield
{
ReplayEcho::ReplayEcho (vq_networking::Peer& peerToSendThrough)
    : platform::JoinableThread ("Replay echo")
    , peer (peerToSendThrough)
    // One explicit producer whose blocks are all reserved here: try_enqueue
    // then never allocates, it fails instead.
    , queue ((size_t)capacity, 1, 0)
    , producer (queue)
{
    startThread();
}

ReplayEcho::~ReplayEcho() { stop(); }

bool ReplayEcho::push (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1)
        return false;

    Event event;
    event.size = (juce::uint8)std::min (numBytes, (int)event.bytes.size());
    std::copy (data, data + event.size, event.bytes.begin());

    // The count bounds the queue even where its reserved blocks would stretch.
    if (queued.fetch_add (1, std::memory_order_relaxed) >= capacity || !queue.try_enqueue (producer, event))
    {
        // Takes back the count added in the condition, which rose whether or not the enqueue was
        // tried.
        queued.fetch_sub (1, std::memory_order_relaxed);
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    // A plain bool is enough, as only push() and wake() touch it.
    hasPushedSinceWake = true;
    return true;
}

void ReplayEcho::wake() noexcept
{
    if (!hasPushedSinceWake)
        return;

    hasPushedSinceWake = false;
    pushed.signal();
}

void ReplayEcho::stop()
{
    signalThreadShouldExit();
    pushed.signal();
    stopThread (-1);
}

void ReplayEcho::run()
{
    while (!threadShouldExit())
    {
        pushed.wait();
        sendQueued();
    }

    // Catches events queued after the last drain.
    sendQueued();
}

void ReplayEcho::sendQueued()
{
    Event event;

    while (queue.try_dequeue_from_producer (producer, event))
    {
        queued.fetch_sub (1, std::memory_order_relaxed);
        peer.sendTcpToAll (ReplayMessage (juce::MidiMessage (event.bytes.data(), (int)event.size)));
    }
}
} // namespace vq_touchfield
