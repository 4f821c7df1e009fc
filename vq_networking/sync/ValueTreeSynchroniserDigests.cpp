#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using Ordering = VectorClock::Ordering;

//==============================================================================
void ValueTreeSynchroniser::runDigestTick()
{
    expireHeldEdits();
    logWholeTreeTraffic();

    for (auto departed = departedPeers.begin(); departed != departedPeers.end();)
    {
        if (nowMs() - departed->second.leftAt >= departedPeerMemoryMs)
            departed = departedPeers.erase (departed);
        else
            ++departed;
    }

    history.prune ([this] (const VectorClock& changeClock) { return knownToEveryPeerAndDeparted (changeClock, {}); });
    takeSnapshot();

    const auto peers = connectedPeers();

    if (peers.empty())
        return;

    const auto digest = currentDigest();

    for (const auto& other : peers)
        if (other != peer.getUuid())
            send (ValueTreeSyncDigestMessage (id, clock, digest), other);
}

void ValueTreeSynchroniser::handleDigestMessage (const ValueTreeSyncDigestMessage& message, const juce::Uuid& sender)
{
    peerClocks[sender].mergeWith (message.clock);

    auto& state = digestStates[sender];

    // What the two clocks were at the sender's previous digest.
    const struct Remember
    {
        DigestState& state;
        const VectorClock& remote;
        const VectorClock& own;
        ~Remember()
        {
            state.lastClock = remote;
            state.lastOwnClock = own;
        }
    } remember{state, message.clock, clock};

    switch (clock.compare (message.clock))
    {
    case Ordering::after:
        state.mismatchCount = 0;
        break;

    case Ordering::equal:
        if (message.digest == currentDigest())
            state.mismatchCount = 0;
        else
            requestRateLimited (state, sender);
        break;

    case Ordering::before:
    case Ordering::concurrent:
    default:
        // The same tree under another clock: whatever the sender's clock counts
        // is here already, so the clocks agree without a whole tree travelling.
        if (message.digest == currentDigest())
        {
            clock.mergeWith (message.clock);
            state.mismatchCount = 0;
            concurrentResponseCounts.erase (sender);
            retryHeldEdits();
            break;
        }

        // A concurrent tree made of all that this one was made of is taken
        // whole: asked at once.
        if (clock.compare (message.clock) == Ordering::concurrent && knowsAllThatMadeThisTree (message.clock, sender))
        {
            requestRateLimited (state, sender);
            break;
        }

        // Of two peers whose trees stay concurrent, the greater asks: it is the
        // one that merges, and the other then takes the merged tree, which
        // holds its own. Both asking, every pair of a large room trades its
        // trees twice over and each side merges them into yet another tree.
        // Concurrent trees whose clocks stood still on both sides from one
        // digest to the next have nothing on the way that could bring them
        // together: the greater asks at once rather than a second later.
        {
            const auto concurrent = clock.compare (message.clock) == Ordering::concurrent;
            const auto stable = concurrent && state.lastClock.has_value() && *state.lastClock == message.clock &&
                                state.lastOwnClock.has_value() && *state.lastOwnClock == clock;
            const auto patience = stable ? 1 : 2;

            if (state.mismatchCount++ >= patience &&
                (clock.compare (message.clock) == Ordering::before || UuidLess() (sender, peer.getUuid())))
                requestRateLimited (state, sender);
        }
        break;
    }
}

void ValueTreeSynchroniser::requestRateLimited (DigestState& state, const juce::Uuid& sender)
{
    const auto now = nowMs();

    if (state.lastRequestTime.has_value() && now - *state.lastRequestTime < digestRequestIntervalMs)
        return;

    state.lastRequestTime = now;
    state.mismatchCount = 0;
    sendSyncRequest (sender, "digests differ");
}

} // namespace vq_networking
