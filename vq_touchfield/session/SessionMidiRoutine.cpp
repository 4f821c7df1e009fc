#include "vq_touchfield/session/SystemicProcessor.h"

#include "vq_networking/transport/TcpSocket.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield
{
namespace
{
    using Int64Limits = std::numeric_limits<juce::int64>;

    // Sender times come from any peer of the room: an absurd one must saturate,
    // never wrap around into the past or the far future.
    juce::int64 clampToInt64 (double value)
    {
        if (std::isnan (value))
            return 0;

        // 2^63 is exactly representable; anything at or above it is out of range.
        if (value >= 9223372036854775808.0)
            return Int64Limits::max();

        if (value <= static_cast<double> (Int64Limits::lowest()))
            return Int64Limits::lowest();

        return static_cast<juce::int64> (value);
    }

    juce::int64 saturatingSub (juce::int64 a, juce::int64 b)
    {
        juce::int64 result;

        if (__builtin_sub_overflow (a, b, &result))
            return b < 0 ? Int64Limits::max() : Int64Limits::lowest();

        return result;
    }

    juce::int64 saturatingAdd (juce::int64 a, juce::int64 b)
    {
        juce::int64 result;

        if (__builtin_add_overflow (a, b, &result))
            return b > 0 ? Int64Limits::max() : Int64Limits::lowest();

        return result;
    }

    /** Milliseconds as samples, halves rounded away from zero. */
    juce::int64 millisecondsToSamples (double milliseconds, double sampleRate)
    {
        return clampToInt64 (std::round (milliseconds * sampleRate / 1000.0));
    }

    /** Takes one slot of a bounded queue's count; false when the queue is full. */
    bool reserveSlot (std::atomic<int>& count)
    {
        auto current = count.load (std::memory_order_relaxed);

        while (current < SystemicProcessor::maxQueuedEntries)
            if (count.compare_exchange_weak (current, current + 1, std::memory_order_relaxed))
                return true;

        return false;
    }

    bool isNoteOrController (const juce::uint8* data, int size)
    {
        if (size < 1)
            return false;

        const auto kind = data[0] & 0xf0;
        return kind == 0x80 || kind == 0x90 || kind == 0xb0;
    }
} // namespace

//==============================================================================
void SystemicProcessor::connectMidiHandler()
{
    midiListener->setCallback ([this] (const vq_networking::MidiMessage& message, const juce::Uuid& sender)
                               { handlePeerMidi (message, sender); });
}

void SystemicProcessor::handlePeerMidi (const vq_networking::MidiMessage& message, const juce::Uuid& sender)
{
    // A sender that cannot be placed is no peer of the room: any host that
    // reaches the port could otherwise play notes here.
    if (sender.isNull() || !midiRoutineHasRun.load())
        return;

    if (!reserveSlot (incomingMidiCount))
        return;

    if (!incomingMidi.enqueue ({sender, message.midi, message.time.toMilliseconds()}))
        --incomingMidiCount;
}

void SystemicProcessor::enqueuePeerToRelease (const juce::Uuid& peer, bool hasLeft)
{
    if (!midiRoutineHasRun.load() || !reserveSlot (peersToReleaseCount))
        return;

    if (!peersToRelease.enqueue ({peer, hasLeft}))
        --peersToReleaseCount;
}

bool SystemicProcessor::takeIncomingMidi (IncomingMidiMessage& item)
{
    if (!incomingMidi.try_dequeue (item))
        return false;

    --incomingMidiCount;
    return true;
}

bool SystemicProcessor::takePeerToRelease (PeerToRelease& item)
{
    if (!peersToRelease.try_dequeue (item))
        return false;

    --peersToReleaseCount;
    return true;
}

//==============================================================================
std::optional<juce::int64> SystemicProcessor::routineTimeOf (int samplePosition) const noexcept
{
    if (routineThread.load (std::memory_order_relaxed) != std::this_thread::get_id())
        return std::nullopt;

    const auto last = std::max (0, routineBlockLength - 1);
    return routineBlockStart + std::clamp (samplePosition, 0, last);
}

std::optional<juce::int64> SystemicProcessor::routineTimeOfTrigger() const noexcept
{
    return routineTimeOf (std::max (0, triggerPosition));
}

SystemicProcessor::ScopedTrigger::ScopedTrigger (SystemicProcessor& session, int samplePosition) noexcept
    : owner (session.routineThread.load (std::memory_order_relaxed) == std::this_thread::get_id() ? &session : nullptr)
    , previous (owner != nullptr ? owner->triggerPosition : -1)
{
    if (owner != nullptr)
        owner->triggerPosition = samplePosition;
}

SystemicProcessor::ScopedTrigger::~ScopedTrigger()
{
    if (owner != nullptr)
        owner->triggerPosition = previous;
}

void SystemicProcessor::processBlock (juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead)
{
    // The echoes and whatever the pipelines send leave from the network's own
    // thread: a write from here would hold the block up, once per peer. Set
    // up only for a block that has something to do (see below).
    std::optional<vq_networking::TcpSocket::ScopedQueuedSends> sendsFromTheNetworkThread;

    // Read first: a store in every block would be a locked write.
    if (!midiRoutineHasRun.load (std::memory_order_relaxed))
        midiRoutineHasRun.store (true);

    // The clock moves on with every block, also one the routine cannot run.
    routineBlockStart = routineClock;
    routineBlockLength = std::max (0, numSamples);
    routineClock += routineBlockLength;

    if (ourPluginId < 0)
        return;

    // Stamping: this instance's MIDI travels on its own channel; system
    // messages belong to no instance and go.
    stampingBuffer.clear();

    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 1 || metadata.data[0] >= 0xf0)
            continue;

        auto message = metadata.getMessage();
        message.setChannel ((ourPluginId & 0x0f) + 1);
        stampingBuffer.addEvent (message, metadata.samplePosition);
    }

    midi.swapWith (stampingBuffer);

    const juce::ScopedTryLock graphTryLock (graphLock);
    std::optional<juce::ScopedLock> graphAfterLoad;

    if (!graphTryLock.isLocked())
    {
        // The map is being loaded. A real-time host's block cannot wait for
        // it: the block passes over the graph, and its notes reach the graph
        // in the blocks after the load, all of them as late as the load made
        // them, so that each keeps its length and its place among the others.
        // A host rendering offline has no deadline and must render exactly:
        // there the block waits for the load, one rebuild of the graph.
        if (!renderingOffline.load (std::memory_order_relaxed))
        {
            carryHostMidi (midi);
            hostMidiDelay = saturatingAdd (hostMidiDelay, numSamples);
            return;
        }

        loadWaits.fetch_add (1, std::memory_order_relaxed);
        graphAfterLoad.emplace (graphLock);
    }

    // While notes carried over a load still wait, the block's own notes wait
    // as long as they do: a note-off must not overtake its carried note-on.
    if (lastCarriedOffset < 0)
    {
        hostMidiDelay = 0;
    }
    else if (!midi.isEmpty())
    {
        carryHostMidi (midi);
        midi.clear();
    }

    // Nothing came in, nothing waits and the graph may be passed over (see
    // below): the block's outcome is known without its steps, which would
    // only touch queues, buffers and thread-local state of their own. Many
    // idle instances in one host spend their audio time on such blocks.
    if (midi.isEmpty() && incomingMidiCount.load (std::memory_order_acquire) == 0 &&
        peersToReleaseCount.load (std::memory_order_acquire) == 0 && pendingMidi.empty() && !graphMayHoldWork &&
        graphDeliveries.load (std::memory_order_acquire) == deliveriesBeforeLastWalk &&
        quietGraphsSkipped.load (std::memory_order_relaxed))
    {
        ++skippedQuietGraphs;
        sampleCounter = saturatingAdd (sampleCounter, numSamples);
        replayEcho.wake();
        return;
    }

    sendsFromTheNetworkThread.emplace();

    const auto oneSecond = millisecondsToSamples (1000.0, sampleRate);
    const auto maxWait = millisecondsToSamples (250.0, sampleRate);

    IncomingMidiMessage incoming;

    while (takeIncomingMidi (incoming))
    {
        if (!heldNotes.admit (incoming.sender, incoming.midi, incoming.senderTimeMs))
            continue;

        auto& jitter = jitterStates[incoming.sender];
        const auto senderSamples = millisecondsToSamples (static_cast<double> (incoming.senderTimeMs), sampleRate);
        const auto offset = saturatingSub (senderSamples, sampleCounter);

        const auto filled = std::any_of (jitter.arrivalOffsets.begin(), jitter.arrivalOffsets.end(),
                                         [] (auto slot) { return slot != JitterState::emptySlot; });

        if (filled)
        {
            const auto latest = *std::max_element (jitter.arrivalOffsets.begin(), jitter.arrivalOffsets.end());
            const auto gap = saturatingSub (latest, offset);

            // A jump of the sender's clock says nothing about the network.
            if (gap > oneSecond || gap < -oneSecond)
            {
                jitter.arrivalOffsets.fill (JitterState::emptySlot);
                jitter.arrivalDelays.fill (0);
                jitter.nextSlot = 0;
            }
        }

        jitter.arrivalOffsets[(size_t)jitter.nextSlot] = offset;
        const auto best = *std::max_element (jitter.arrivalOffsets.begin(), jitter.arrivalOffsets.end());
        const auto delay = saturatingSub (best, offset);
        jitter.arrivalDelays[(size_t)jitter.nextSlot] = delay;
        jitter.nextSlot = (jitter.nextSlot + 1) % 16;

        // Waiting as long as the second worst recent delay hides the usual
        // lateness and ignores a single outlier.
        auto delays = jitter.arrivalDelays;
        std::nth_element (delays.begin(), delays.begin() + 14, delays.end());
        const auto target = delays[14];

        const auto wait =
            std::clamp (saturatingSub (target, delay), (juce::int64)0, std::max ((juce::int64)0, maxWait));
        const auto at = std::max (saturatingAdd (sampleCounter, wait), jitter.lastScheduled);
        jitter.lastScheduled = at;

        pendingMidi.emplace_back (incoming.midi, at - sampleCounter);
    }

    PeerToRelease release;

    while (takePeerToRelease (release))
    {
        auto releaseAt = sampleCounter;
        const auto jitter = jitterStates.find (release.peer);

        if (jitter != jitterStates.end())
            releaseAt = std::max (sampleCounter, jitter->second.lastScheduled);

        // The note-offs must not overtake the peer's MIDI that is still waiting.
        for (const auto& note : heldNotes.release (release.peer))
            pendingMidi.emplace_back (vq_networking::HeldNotes::makeNoteOff (note), releaseAt - sampleCounter);

        if (release.hasLeft)
        {
            if (jitter != jitterStates.end())
                jitterStates.erase (jitter);

            heldNotes.forgetNoteOffTimes (release.peer);
        }
    }

    // Delivery of what is due in this block; the rest moves one block closer.
    {
        auto kept = pendingMidi.begin();

        for (auto& entry : pendingMidi)
        {
            if (entry.second < numSamples)
            {
                midi.addEvent (entry.first, (int)entry.second);
            }
            else
            {
                entry.second -= numSamples;

                // A MidiMessage moved onto itself loses its bytes.
                if (&*kept != &entry)
                    *kept = std::move (entry);

                ++kept;
            }
        }

        pendingMidi.erase (kept, pendingMidi.end());

        if (lastCarriedOffset >= 0)
            lastCarriedOffset = std::max ((juce::int64)-1, lastCarriedOffset - numSamples);
    }

    // The touch fields of the room light their pads from this echo. Building
    // and sending its messages allocates: the echo's own thread does that, in
    // this order, once the block's own work is done.
    for (const auto metadata : midi)
        if (isNoteOrController (metadata.data, metadata.numBytes))
            replayEcho.push (metadata.data, metadata.numBytes);

    bool graphReached = false;

    for (const auto metadata : midi)
    {
        if (!isNoteOrController (metadata.data, metadata.numBytes) || metadata.numBytes < 2)
            continue;

        const auto& routes = (metadata.data[0] & 0xf0) == 0xb0 ? controllerToPipeline : noteToPipeline;
        const auto route = routes.find (metadata.data[1]);

        if (route == routes.end())
            continue;

        if (const auto input = pipelineInputs.find (route->second);
            input != pipelineInputs.end() && input->second != nullptr)
        {
            input->second->input.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            graphReached = true;
        }
    }

    // Every node's buffers are empty between blocks. When nothing reached the
    // graph, the last walk left every node quiet and no action has reached a
    // node since, the walk would call every node only to come out with
    // nothing: a session idle in many instances spends its audio time there.
    // Nothing of the graph is touched then, not even to ask.
    const auto deliveries = graphDeliveries.load (std::memory_order_acquire);

    if (graphReached || graphMayHoldWork || deliveries != deliveriesBeforeLastWalk ||
        !quietGraphsSkipped.load (std::memory_order_relaxed))
    {
        deliveriesBeforeLastWalk = deliveries;
        runGraph (midi, numSamples, playHead);
        graphMayHoldWork = !isGraphQuiet();
    }
    else
    {
        midi.clear();
        ++skippedQuietGraphs;
    }

    sampleCounter = saturatingAdd (sampleCounter, numSamples);
    replayEcho.wake();
}

void SystemicProcessor::carryHostMidi (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto at = saturatingAdd (hostMidiDelay, metadata.samplePosition);
        pendingMidi.emplace_back (metadata.getMessage(), at);
        lastCarriedOffset = std::max (lastCarriedOffset, at);
    }
}

void SystemicProcessor::runGraph (juce::MidiBuffer& midi, int numSamples, juce::AudioPlayHead* playHead)
{
    const auto& nodes = processingGraph.getNodes();

    // What the graph delivers from here on is placed in this block.
    struct RoutineThreadScope
    {
        explicit RoutineThreadScope (SystemicProcessor& s)
            : session (s)
        {
            session.triggerPosition = -1;
            session.routineThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
        }

        ~RoutineThreadScope() { session.routineThread.store (std::thread::id(), std::memory_order_relaxed); }

        SystemicProcessor& session;
    } const routineThreadScope (*this);

    for (auto* node : nodes)
    {
        if (node->processor != nullptr)
            node->processor->processBlock (node->input, node->output, numSamples, playHead);

        // Only this node's own connections, and only the buffers that hold
        // something: a block costs what its connections carry.
        const bool hasInput = !node->input.isEmpty();
        const bool hasOutput = !node->output.isEmpty();

        if (hasInput || hasOutput)
            for (auto* destination : node->midiDestinations)
            {
                if (hasInput)
                    destination->input.addEvents (node->input, 0, numSamples, 0);

                if (hasOutput)
                    destination->output.addEvents (node->output, 0, numSamples, 0);
            }
    }

    // The last node is the root, which collects every plug-in element's output.
    if (nodes.isEmpty())
        midi.clear();
    else
        midi.swapWith (nodes.getLast()->output);

    for (auto* node : nodes)
    {
        node->input.clear();
        node->output.clear();
    }
}

bool SystemicProcessor::isGraphQuiet() const noexcept
{
    for (const auto* node : processingGraph.getNodes())
        if (node->processor != nullptr && !node->processor->isQuiet())
            return false;

    return true;
}

void SystemicProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    const juce::ScopedLock sl (graphLock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    rootProcessor.prepareToPlay (newSampleRate, newBlockSize);
}
} // namespace vq_touchfield
