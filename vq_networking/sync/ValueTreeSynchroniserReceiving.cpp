#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using namespace receiving;

using Ordering = VectorClock::Ordering;

//==============================================================================
void ValueTreeSynchroniser::handleSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    if (!heldEdits.empty())
        expireHeldEdits();

    if (isWholeTree (message.change))
        ++wholeTreeTraffic.received;

    if (syncTraceOn())
        traceReceived (message, sender);

    peerClocks[sender].mergeWith (message.clock);

    // An edit seen before (the same message twice, or one that a whole tree
    // already brought) is never applied again.
    if (!isWholeTree (message.change) && isCovered (message.clock, sender))
    {
        trace ("-> covered");
        noteCoveredAddition (message.change, message.clock);
        noteCoveredValue (message.change, message.clock);
        return;
    }

    // An edit that builds on a change not seen here, the sender's own earlier
    // ones included, waits for it: applied first, it would make that change look
    // stale when it comes, and its clock would cover what the tree lacks.
    if (!isWholeTree (message.change) && !isEmptyTree (tree) && holdsUnseenChange (message.clock, sender))
    {
        trace ("-> held");
        holdEdit (message, sender);
        noteIfUnapplied (message, sender);
        return;
    }

    // A greater peer's tree that comes unasked hands the merge over.
    if (isWholeTree (message.change) && message.isResponse)
    {
        if (auto& asked = requestsOutstanding[sender]; asked > 0)
            --asked;
        else if (UuidLess() (peer.getUuid(), sender))
            unaskedResponseFrom = sender;
    }

    if (isWholeTree (message.change))
        receivedElementClocks = readElementClocks (message.change);

    processSyncMessage (message, sender);
    unaskedResponseFrom.reset();
    receivedElementClocks.reset();

    if (!isWholeTree (message.change))
        noteIfUnapplied (message, sender);

    noteCoveredUnappliedAdditions();
}

void ValueTreeSynchroniser::processSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto ordering = clock.compare (message.clock);
    const auto full = isWholeTree (message.change);
    const auto localEmpty = isEmptyTree (tree);
    const auto concurrentOrEqual = ordering == Ordering::concurrent || ordering == Ordering::equal;

    // A whole tree at an empty clock beside a tree that has a history: the
    // sender started anew from a tree of its own (saved, or carried from
    // elsewhere), which may hold any of the changes here or none.
    // Kept through a split, as its edits stay of that tree until it merges;
    // a room where many such peers came and went forgets them all at once.
    if (full && !localEmpty && message.clock.isEmpty() && ordering == Ordering::after)
    {
        if (startedAnew.size() >= maxStartedAnew)
            startedAnew.clear();

        startedAnew.insert (sender);
    }
    else if (!knowsOnlyItself (message.clock, sender) && !message.clock.isEmpty())
        startedAnew.erase (sender);

    if (!full && isCovered (message.clock, sender))
    {
        noteCoveredAddition (message.change, message.clock);
        noteCoveredValue (message.change, message.clock);
        return;
    }

    // Read once: a whole tree of a large map costs more to read than most
    // of what is done with it.
    const auto remote = full && !localEmpty ? readWholeTree (tree, message.change) : std::nullopt;

    if (remote.has_value() && handlesDamagedTree (*remote, message.clock, sender))
        return;

    if (full && !localEmpty && concurrentOrEqual)
    {
        if (remote.has_value() && identicalTrees (*remote, tree))
        {
            trace ("-> identical tree");
            // What the sender knows and this side did not came and went
            // unseen here, as with a newer tree equal to ours: a merge with a
            // tree that knows only part of it must not take an element it
            // holds, removed in that part, for one added there.
            history.noteLearntWhole (clock, message.clock);
            clock.mergeWith (message.clock);
            concurrentResponseCounts.erase (sender);
            return;
        }
    }

    // A whole tree newer than ours that holds just what ours holds: only the
    // clock moves on. Put in place, it would tell every listener of the tree
    // that all of it changed, and each would rebuild what it made of it.
    if (full && !localEmpty && ordering == Ordering::before)
    {
        if (remote.has_value() && identicalTrees (*remote, tree))
        {
            trace ("-> identical newer tree");
            adoptIdenticalWholeTree (message.clock, sender);
            return;
        }
    }

    // Concurrent only by the merges made here: the sender's tree holds all
    // that this one was made of, and merged again it would only start one
    // more round of concurrent trees at every peer.
    if (full && !localEmpty && ordering == Ordering::concurrent && knowsAllThatMadeThisTree (message.clock, sender))
    {
        trace ("-> knows all this tree was made of");
        repairsWanted.erase (sender);
        mergesHandedOver.erase (sender);
        valueMergesHandedOver.erase (sender);
        handedOverMergesSentBack.erase (sender);
        applyRemoteChange (message, sender, false);
        return;
    }

    if (message.isResponse && full && !localEmpty && ordering != Ordering::before)
    {
        trace ("-> answer not newer");
        handleNonDominatingSyncResponse (message, remote, sender, ordering);
        return;
    }

    if (ordering == Ordering::before)
    {
        // While the sender's whole tree is on its way, its further edits need
        // no tree each: the one that comes holds them.
        trace ("-> newer");

        if (remote.has_value() && syncTraceOn())
            trace ("taking tree " + ownedElementsText (*remote) + " over " + ownedElementsText (tree));

        // Its tree taken holds what this side sent back: a later hand-over
        // is another matter.
        if (full)
            handedOverMergesSentBack.erase (sender);

        // An empty tree at a clock that holds all the sender's edit was
        // built on is the sender's tree as it stood then (a room's map
        // shared empty, its touch field not added yet): the edit applies as
        // it would to any tree. At an empty clock nothing says what the
        // sender's tree held before its first edit.
        if (!localEmpty || full || (tree.isValid() && !clock.isEmpty() && !holdsUnseenChange (message.clock, sender)))
            applyRemoteChange (message, sender, false);
        else if (!awaitsAnswerFrom (sender))
            sendSyncRequest (sender, "it sent an edit to a tree not here yet");

        return;
    }

    if (ordering == Ordering::after)
    {
        trace ("-> stale");
        return;
    }

    // A peer started anew from a tree of its own knows none of the changes here
    // by its clock, yet its tree may hold any of them: placed past them by index,
    // its edit can land on another element than its author's (a removal taking
    // the pad beside the one it meant). Its tree, merged by the records that
    // reach back to where it started, holds the edit where it belongs.
    if (!full && !localEmpty && startedAnew.count (sender) > 0 && knowsOnlyItself (message.clock, sender) &&
        mayNameAnotherElement (parseChangeAddresses (message.change.getData(), message.change.getSize()),
                               message.change))
    {
        trace ("-> tree asked: the sender started anew");

        if (!awaitsAnswerFrom (sender))
            sendSyncRequest (sender, "its edit comes from a tree started anew");

        return;
    }

    // An edit made beside changes this peer holds, all of which it still has
    // records of: placed past them and applied, or dropped when one of them
    // supersedes it.
    if (!full && !localEmpty && appliedChangesHorizon.isKnownTo (message.clock))
    {
        trace ("-> placed past own records");
        applyConcurrentEdit (message, sender);
        return;
    }

    // The records of placed changes no longer reach back to what the sender
    // knew (the tree was merged or replaced since): its tree is merged by
    // element instead, where the element records reach.
    if (!full && !localEmpty && history.reaches (message.clock))
    {
        trace ("-> tree asked to merge by element");
        repairsWanted.insert (sender);
        // A tree already asked for holds the edit, having been sent after it.
        if (!awaitsAnswerFrom (sender))
            sendSyncRequest (sender, "its edit is merged by element");
        return;
    }

    trace ("-> leader rule");
    applyConcurrentEditByLeader (message, sender, full, localEmpty);
}

void ValueTreeSynchroniser::adoptIdenticalWholeTree (const VectorClock& remoteClock, const juce::Uuid& sender)
{
    // What taking the tree over would do, but the tree itself stays: the
    // records of edits place nothing from here on, and a clock that knows
    // this state needs no record of what led to it.
    ++wholeTreeTraffic.receivedUnchanged;
    localChanges.clear();
    restartAppliedChanges();
    history.noteWholeState (remoteClock);
    // Elements may have come and gone between the two clocks, unseen here
    // as when a tree that differs is taken: a merge must not take a copy of
    // one in a tree that knows only part of that span for an addition.
    history.noteLearntWhole (clock, remoteClock);
    noteReceivedElementClocks (tree);
    clock.mergeWith (remoteClock);
    concurrentResponseCounts.erase (sender);
    takeSnapshot();
    retryHeldEdits();
}

void ValueTreeSynchroniser::noteReceivedElementClocks (const juce::ValueTree& remote)
{
    if (receivedElementClocks.has_value())
        history.noteExactClocks (*receivedElementClocks, remote, tree);
}

void ValueTreeSynchroniser::handleSyncRequest (const juce::Uuid& sender) { sendFullState (sender, true); }

// Every count the remote clock lacks is one of this peer's merges. Of two
// peers that differ only by their merges, the lesser takes the greater's tree;
// where the sender has counts of its own unknown here, which may be changes,
// only a lesser peer takes its tree (the sender, if they are merges too,
// takes this one otherwise).
bool ValueTreeSynchroniser::knowsAllThatMadeThisTree (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    const auto self = peer.getUuid();

    if (remoteClock.get (self) < ownChangesUpTo)
        return false;

    for (const auto& [other, count] : clock.getEntries())
        if (other != self && remoteClock.get (other) < count)
            return false;

    return remoteClock.get (sender) == clock.get (sender) || UuidLess() (self, sender);
}

} // namespace vq_networking
