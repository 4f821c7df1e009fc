#include "bridge/JitterBuffer.h"

#include <algorithm>
#include <vector>

namespace
{
// Sender times come from the network and may be anything. Offsets are kept well
// inside the 64-bit range, so no difference between two of them overflows and
// none can pass for the empty marker; real clocks never come near the bound.
constexpr juce::int64 offsetBound = juce::int64{1} << 61;

juce::int64 offsetOf (juce::int64 senderTimeMs, juce::int64 now)
{
    juce::int64 offset = 0;

    if (__builtin_sub_overflow (senderTimeMs, now, &offset))
        return senderTimeMs < 0 ? -offsetBound : offsetBound;

    return std::clamp (offset, -offsetBound, offsetBound);
}

template <typename Queue, typename Item>
bool enqueueBounded (Queue& queue, std::atomic<int>& count, Item&& item)
{
    if (count.fetch_add (1) >= JitterBuffer::maxQueued)
    {
        --count;
        return false;
    }

    if (!queue.enqueue (std::forward<Item> (item)))
    {
        --count;
        return false;
    }

    return true;
}
} // namespace

JitterBuffer::JitterState::JitterState()
{
    offsets.fill (empty);
    lateness.fill (0);
}

JitterBuffer::JitterBuffer (MidiSink& sinkToUse, PeerActivityMonitor& monitorToUse, Passes passes)
    : sink (sinkToUse)
    , monitor (monitorToUse)
{
    if (passes == Passes::timed)
        startTimer (1);
}

JitterBuffer::~JitterBuffer() { stopTimer(); }

void JitterBuffer::retire()
{
    stopTimer();

    // One last pass at the end of time: everything taken in is due.
    const auto now = millisecondCounterNow();
    process (now);
    sendDue (std::numeric_limits<juce::int64>::max());

    // A note left sounding on an output the DAW stops hearing would hang in its recording.
    std::vector<juce::Uuid> holders;

    for (const auto& [sender, notes] : heldNotes.held)
        holders.push_back (sender);

    for (const auto& sender : holders)
        release ({sender, false}, now);
}

bool JitterBuffer::enqueue (IncomingMidiMessage incomingMessage)
{
    if (enqueueBounded (incoming, incomingCount, std::move (incomingMessage)))
        return true;

    incomingDrops.drop (millisecondCounterNow());
    return false;
}

bool JitterBuffer::enqueue (PeerToRelease request)
{
    if (enqueueBounded (peersToRelease, peersToReleaseCount, std::move (request)))
        return true;

    peersToReleaseDrops.drop (millisecondCounterNow());
    return false;
}

JitterBuffer::DropCounts JitterBuffer::getDropCounts() const
{
    return {incomingDrops.getCount(), peersToReleaseDrops.getCount(), pendingDrops.getCount()};
}

juce::int64 JitterBuffer::millisecondCounterNow() { return (juce::int64)juce::Time::getMillisecondCounterHiRes(); }

void JitterBuffer::hiResTimerCallback() { process (millisecondCounterNow()); }

void JitterBuffer::process (juce::int64 now)
{
    // A pass takes only what was queued when it began: a sender that never
    // pauses would otherwise keep it taking in and never let it send.
    const auto incomingAtStart = incomingCount.load();
    const auto releasesAtStart = peersToReleaseCount.load();

    for (int i = 0; i < incomingAtStart && incoming.try_dequeue (dequeued); ++i)
    {
        --incomingCount;
        takeIn (dequeued, now);
    }

    PeerToRelease request;

    for (int i = 0; i < releasesAtStart && peersToRelease.try_dequeue (request); ++i)
    {
        --peersToReleaseCount;
        release (request, now);
    }

    sendDue (now);
}

void JitterBuffer::takeIn (IncomingMidiMessage& incomingMessage, juce::int64 now)
{
    const auto& sender = incomingMessage.sender;
    auto& midi = incomingMessage.message.midi;
    const auto senderTimeMs = incomingMessage.message.time.toMilliseconds();

    // Refused before it touches any state, as if it had never arrived.
    if (pending.size() >= maxQueued)
    {
        pendingDrops.drop (now);
        return;
    }

    if (!heldNotes.admit (sender, midi, senderTimeMs))
        return;

    const auto due = schedule (sender, senderTimeMs, now);
    pending.add ({std::move (midi), due, sender});
}

juce::int64 JitterBuffer::schedule (const juce::Uuid& sender, juce::int64 senderTimeMs, juce::int64 now)
{
    auto& state = jitter[sender];
    const auto offset = offsetOf (senderTimeMs, now);

    // A jump this large is a new clock or a long stall, not jitter: the old
    // window would only hold the sender back for nothing.
    if (const auto largest = *std::max_element (state.offsets.begin(), state.offsets.end());
        largest != JitterState::empty && std::abs (largest - offset) > windowRestartMs)
    {
        state.offsets.fill (JitterState::empty);
        state.lateness.fill (0);
        state.next = 0;
    }

    state.offsets[(size_t)state.next] = offset;
    const auto quickest = *std::max_element (state.offsets.begin(), state.offsets.end());
    const auto lateness = std::max (quickest - offset, juce::int64{0});
    state.lateness[(size_t)state.next] = lateness;
    state.next = (state.next + 1) % windowSize;

    const auto latest = *std::max_element (state.lateness.begin(), state.lateness.end());
    const auto delay = std::min (latest - lateness, maxDelayMs);
    const auto due = std::max (now + delay, state.lastDue);
    state.lastDue = due;
    return due;
}

void JitterBuffer::release (const PeerToRelease& request, juce::int64 now)
{
    const auto& peer = request.peer;
    std::optional<juce::int64> lastDue;

    for (const auto& waiting : pending)
        if (waiting.sender == peer)
            lastDue = std::max (lastDue.value_or (waiting.due), waiting.due);

    for (const auto& note : heldNotes.release (peer))
    {
        auto noteOff = vq_networking::HeldNotes::makeNoteOff (note);

        // Behind the peer's last pending message, so the note never ends before it starts.
        if (lastDue.has_value())
            appendPending (std::move (noteOff), *lastDue, peer, now);
        else
            sendNow (noteOff, peer, now);
    }

    if (request.disconnected)
        jitter.erase (peer);
}

bool JitterBuffer::appendPending (juce::MidiMessage message, juce::int64 due, const juce::Uuid& sender, juce::int64 now)
{
    if (pending.size() >= maxQueued)
    {
        pendingDrops.drop (now);
        return false;
    }

    pending.add ({std::move (message), due, sender});
    return true;
}

void JitterBuffer::sendDue (juce::int64 now)
{
    int kept = 0;

    for (int i = 0; i < pending.size(); ++i)
    {
        auto& waiting = pending.getReference (i);

        if (waiting.due <= now)
        {
            sendNow (waiting.message, waiting.sender, now);
            continue;
        }

        if (kept != i)
            pending.getReference (kept) = std::move (waiting);

        ++kept;
    }

    pending.removeLast (pending.size() - kept);
}

void JitterBuffer::sendNow (const juce::MidiMessage& message, const juce::Uuid& sender, juce::int64 now)
{
    sink.send (message);
    monitor.countReleased (sender, now);
}
