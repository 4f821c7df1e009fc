#include "vq_networking/sync/ChangeConflicts.h"
#include "vq_networking/sync/TreeChangeApplier.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

namespace
{
    using Ordering = VectorClock::Ordering;

    bool isEmptyTree (const juce::ValueTree& tree)
    {
        return !tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
    }

    bool isWholeTree (const juce::MemoryBlock& change)
    {
        return change.getSize() > 0 && static_cast<juce::uint8> (change[0]) == (juce::uint8)TreeChangeType::fullSync;
    }

    // A scratch tree of the local tree's type holding a received whole tree.
    std::optional<juce::ValueTree> readWholeTree (const juce::ValueTree& local, const juce::MemoryBlock& change)
    {
        juce::ValueTree scratch (local.isValid() ? local.getType() : juce::Identifier ("STATE"));

        if (applyTreeChange (scratch, change.getData(), change.getSize()).has_value())
            return scratch;

        return std::nullopt;
    }

} // namespace

//==============================================================================
void ValueTreeSynchroniser::handleSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    expireHeldEdits();

    // An edit that builds on a third peer's change not seen here waits for it:
    // applied first, it would make that change look stale when it comes.
    if (!isWholeTree (message.change) && !isEmptyTree (tree) && holdsUnseenChange (message.clock, sender))
    {
        holdEdit (message, sender);
        return;
    }

    processSyncMessage (message, sender);
}

void ValueTreeSynchroniser::processSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto ordering = clock.compare (message.clock);
    const auto full = isWholeTree (message.change);
    const auto localEmpty = isEmptyTree (tree);
    const auto concurrentOrEqual = ordering == Ordering::concurrent || ordering == Ordering::equal;

    if (full && !localEmpty && concurrentOrEqual)
    {
        const auto remote = readWholeTree (tree, message.change);

        if (remote.has_value() && identicalTrees (*remote, tree))
        {
            clock.mergeWith (message.clock);
            concurrentResponseCounts.erase (sender);
            return;
        }
    }

    if (message.isResponse && full && !localEmpty && ordering != Ordering::before)
    {
        handleNonDominatingSyncResponse (message, sender, ordering);
        return;
    }

    if (ordering == Ordering::before)
    {
        if (!localEmpty || full)
            applyRemoteChange (message, sender, false);
        else
            sendSyncRequest (sender);

        return;
    }

    if (ordering == Ordering::after)
        return;

    const auto addresses = parseChangeAddresses (message.change.getData(), message.change.getSize());
    bool conflicting = false, shifted = false;

    if (addresses.empty() || addresses.front().kind == ChangeAddress::Kind::wholeTree)
    {
        conflicting = true;
    }
    else
    {
        for (const auto& record : localChanges)
        {
            if (record.clock.compare (message.clock) != Ordering::concurrent)
                continue;

            for (const auto& a : addresses)
            {
                for (const auto& b : record.addresses)
                {
                    conflicting = conflicting || changesOverlap (a, b);
                    shifted = shifted || changeShifts (b, a);
                }
            }
        }

        shifted = shifted && conflicting;
    }

    bool leaderIsSelf = false, leaderOk = true;

    if (conflicting)
    {
        auto leader = peer.getUuid();

        for (const auto& other : connectedPeers())
            if (UuidLess() (leader, other))
                leader = other;

        leaderIsSelf = leader == peer.getUuid();
        leaderOk = leaderIsSelf || leader == sender;
    }
    else
    {
        shifted = false;
    }

    if (full && leaderOk && !localEmpty)
        return;

    if ((shifted || localEmpty) && leaderOk && !full)
    {
        sendSyncRequest (sender);
        return;
    }

    if (leaderOk)
        applyRemoteChange (message, sender, leaderIsSelf);
}

//==============================================================================
void ValueTreeSynchroniser::applyRemoteChange (const ValueTreeSyncMessage& message, const juce::Uuid& sender,
                                               bool rebroadcast)
{
    applyingRemoteChange.exchange (true);
    const auto applied = applyTreeChange (tree, message.change.getData(), message.change.getSize());

    if (applied.has_value() && applied->node.isValid())
        placeAmongSortedSiblings (applied->node);

    applyingRemoteChange.exchange (false);

    if (!applied.has_value())
    {
        sendSyncRequest (sender);
        return;
    }

    clock.mergeWith (message.clock);
    concurrentResponseCounts.erase (sender);

    if (rebroadcast)
    {
        // Receivers that applied the conflicting edit hold the same clock
        // without this peer's decision: a new count makes them take it.
        clock.increment (peer.getUuid());
        sendFullState (std::nullopt, false);
    }

    retryHeldEdits();
}

void ValueTreeSynchroniser::placeAmongSortedSiblings (juce::ValueTree child)
{
    auto parent = child.getParent();

    if (!parent.isValid() || !childOrder)
        return;

    const auto order = childOrder (parent);

    if (order.mode != ChildOrder::sorted || !order.comesBefore)
        return;

    int target = 0;

    for (const auto& sibling : parent)
        if (sibling != child && !order.comesBefore (child, sibling))
            ++target;

    const auto current = parent.indexOf (child);

    if (current != target)
        parent.moveChild (current, target, nullptr);
}

void ValueTreeSynchroniser::handleNonDominatingSyncResponse (const ValueTreeSyncMessage& message,
                                                             const juce::Uuid& sender, VectorClock::Ordering ordering)
{
    const auto remote = readWholeTree (tree, message.change);
    const auto remoteEmpty = !remote.has_value() || isEmptyTree (*remote);

    if (ordering == Ordering::after)
    {
        concurrentResponseCounts.erase (sender);
        sendFullState (sender, false);
        return;
    }

    if (ordering == Ordering::equal)
    {
        concurrentResponseCounts.erase (sender);

        if (!remoteEmpty && !identicalTrees (*remote, tree))
            mergeRemoteState (*remote, message.clock, sender);

        return;
    }

    const auto count = concurrentResponseCounts[sender]++;

    if (count < responsesBeforeMerge - 1)
    {
        sendSyncRequest (sender);
        return;
    }

    concurrentResponseCounts.erase (sender);

    if (remoteEmpty)
        sendFullState (sender, false);
    else
        mergeRemoteState (*remote, message.clock, sender);
}

void ValueTreeSynchroniser::mergeRemoteState (const juce::ValueTree& remote, const VectorClock& remoteClock,
                                              const juce::Uuid& sender)
{
    const auto self = peer.getUuid();
    const auto remoteWins = UuidLess() (self, sender);
    const auto present = connectedPeers();
    std::vector<ChangeAddress> renumbered;

    UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.isPresentPeer = [self, present] (const juce::Uuid& other)
    { return other == self || std::find (present.begin(), present.end(), other) != present.end(); };
    options.childOrder = childOrder;
    options.preferRemoteChildren = remoteWins;
    options.renumbered = &renumbered;

    std::vector<int> path;
    applyingRemoteChange.exchange (true);
    unionIntoAtPath (tree, remote, options, path);
    applyingRemoteChange.exchange (false);

    clock.mergeWith (remoteClock);

    if (!identicalTrees (tree, remote))
        clock.increment (self);

    if (!renumbered.empty())
        recordLocalChange (std::move (renumbered));

    sendFullState (std::nullopt, false);
    retryHeldEdits();
}

void ValueTreeSynchroniser::handleSyncRequest (const juce::Uuid& sender) { sendFullState (sender, true); }

//==============================================================================
void ValueTreeSynchroniser::runDigestTick()
{
    expireHeldEdits();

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
    auto& state = digestStates[sender];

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
        if (state.mismatchCount++ >= 2)
            requestRateLimited (state, sender);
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
    sendSyncRequest (sender);
}

//==============================================================================
bool ValueTreeSynchroniser::holdsUnseenChange (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    for (const auto& [other, counter] : remoteClock.getEntries())
        if (other != sender && counter > clock.get (other))
            return true;

    return false;
}

void ValueTreeSynchroniser::holdEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto held = (size_t)std::count_if (heldEdits.begin(), heldEdits.end(),
                                             [&] (const HeldEdit& edit) { return edit.sender == sender; });

    // Too many in a row from one sender: its whole tree says it faster.
    if (held + 1 >= maxHeldEdits)
    {
        dropHeldEditsOf (sender);
        sendSyncRequest (sender);
        return;
    }

    heldEdits.push_back ({message, sender, nowMs()});
}

void ValueTreeSynchroniser::dropHeldEditsOf (const juce::Uuid& sender)
{
    heldEdits.erase (std::remove_if (heldEdits.begin(), heldEdits.end(),
                                     [&] (const HeldEdit& edit) { return edit.sender == sender; }),
                     heldEdits.end());
}

void ValueTreeSynchroniser::retryHeldEdits()
{
    if (retryingHeldEdits)
        return;

    retryingHeldEdits = true;

    for (bool progress = true; progress;)
    {
        progress = false;

        for (auto edit = heldEdits.begin(); edit != heldEdits.end(); ++edit)
        {
            if (holdsUnseenChange (edit->message.clock, edit->sender))
                continue;

            const auto ready = std::move (*edit);
            heldEdits.erase (edit);
            processSyncMessage (ready.message, ready.sender);
            progress = true;
            break;
        }
    }

    retryingHeldEdits = false;
}

void ValueTreeSynchroniser::expireHeldEdits()
{
    const auto now = nowMs();

    for (bool found = true; found;)
    {
        found = false;

        for (const auto& edit : heldEdits)
        {
            if (now - edit.heldAt >= heldEditTimeoutMs)
            {
                const auto sender = edit.sender;
                dropHeldEditsOf (sender);
                sendSyncRequest (sender);
                found = true;
                break;
            }
        }
    }
}

} // namespace vq_networking
