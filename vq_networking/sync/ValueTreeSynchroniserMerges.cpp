#include "vq_networking/sync/ElementKeyLookup.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using namespace receiving;

using Ordering = VectorClock::Ordering;

void ValueTreeSynchroniser::handleNonDominatingSyncResponse (const ValueTreeSyncMessage& message,
                                                             const std::optional<juce::ValueTree>& remote,
                                                             const juce::Uuid& sender, VectorClock::Ordering ordering)
{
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

    // A greater peer handed its merge over: merged here with this side's
    // records, unless this side cannot tell the other's elements apart either;
    // then the tree goes back, once, and the greater peer merges it as it
    // would have. A tree sent back does not know the greater peer's, so that
    // side takes it for one that crossed its hand-over and hands over again:
    // handed over again, the merge is made here. Sent back each time, the
    // two trees went to and fro until the greater peer's hand-overs ran out,
    // a second or more each way on a busy message thread, and every peer of
    // a room loaded at once traded them so with every other.
    const auto handedOver = unaskedResponseFrom == sender && !remoteEmpty && history.reaches (message.clock);

    if (handedOver)
    {
        repairsWanted.erase (sender);
        concurrentResponseCounts.erase (sender);

        if (handedOverMergesSentBack.count (sender) == 0 && history.learntUnseenPartOf (message.clock) &&
            holdsElementsUnknownHere (*remote, history.unseenBy (message.clock)))
        {
            trace ("-> handed-over merge sent back");
            handedOverMergesSentBack.insert (sender);
            sendFullState (sender, true);
        }
        else
        {
            mergeRemoteState (*remote, message.clock, sender);
        }

        return;
    }

    // A peer started anew from a saved tree, beside a room whose records no
    // longer reach back to it: merged here, its tree could only be taken as a
    // union, bringing back what it removed since. Its own records reach this
    // tree: it gets this one to merge (a lesser peer takes it as a merge
    // handed over, a greater one merges what it asked for). Trees it sent
    // before it saw this one get it again, as many times as this side would
    // otherwise have asked before taking the union.
    if (!remoteEmpty && knowsOnlyItself (message.clock, sender) && !history.reaches (message.clock) &&
        mergesHandedOver.count (sender) == 0 && concurrentResponseCounts[sender]++ < responsesBeforeMerge - 1)
    {
        trace ("-> merge handed over: the sender started anew");
        repairsWanted.erase (sender);
        sendFullState (sender, true);
        return;
    }

    // A tree asked for in place of an edit that could not be placed, or one
    // coming back after a merge was handed over, is merged at once; so is one
    // whose common past with ours the records here still reach, as the merge
    // then keeps every edit and removal of both sides. Others wait for the
    // answers that keep coming concurrent: asking again and again, a room of
    // many peers, where every merge makes a new concurrent tree, never settles.
    if (repairsWanted.erase (sender) == 0 && mergesHandedOver.count (sender) == 0 && !history.reaches (message.clock))
    {
        // An old copy, started from a saved tree, has no records that reach
        // back past what it was saved with; a peer that went on since may
        // have: a lesser one takes this tree as a merge handed over, once,
        // and keeps what it changed and removed meanwhile. Asked again and
        // again, this side would end by taking the two trees as a union.
        if (startedFromSavedCopy && UuidLess() (sender, peer.getUuid()) && savedCopyHandedTo.insert (sender).second)
        {
            trace ("-> merge handed over: this tree is an old copy");
            sendFullState (sender, true);
            return;
        }

        const auto count = concurrentResponseCounts[sender]++;

        if (count < responsesBeforeMerge - 1)
        {
            if (syncTraceOn())
                trace ("-> asked again; " + history.reachText());

            sendSyncRequest (sender, "its whole tree stays concurrent");
            return;
        }
    }

    concurrentResponseCounts.erase (sender);

    if (remoteEmpty)
    {
        sendFullState (sender, false);
        return;
    }

    // Merged by element, by one of the two peers only: the one with the
    // greater UUID merges, the other sends it its tree as an answer and takes
    // the result, which holds both. Two peers that each merged the other's
    // tree at once could each keep what the other dropped.
    if (history.reaches (message.clock) && UuidLess() (peer.getUuid(), sender))
    {
        trace ("-> merge left to the greater peer");
        sendFullState (sender, true);
        return;
    }

    // Where the sender knows part of what this side learnt only through whole
    // trees, an element only its tree holds may have come and gone unseen here:
    // this side cannot tell a removal from an addition, the sender's records
    // can. It gets this tree to merge; a peer that sends its tree back instead
    // has it merged here. A tree of the sender's that does not know the clock
    // this side handed over at may have crossed this side's on the way, and be
    // no answer: the hand-over is made again (a few times at most). Merged
    // here, it would be merged by the records that could not tell. So is one
    // that came back where this side learnt more whole trees since, of which
    // the sender knows part: its merge never saw them.
    auto mergeCameBack = false, learntSinceHandOver = false;

    if (const auto handedOver = mergesHandedOver.find (sender); handedOver != mergesHandedOver.end())
    {
        learntSinceHandOver = handedOver->second.clock.isKnownTo (message.clock) &&
                              history.learntUnseenPartOf (message.clock, handedOver->second.clock);
        mergeCameBack = (handedOver->second.clock.isKnownTo (message.clock) && !learntSinceHandOver) ||
                        handedOver->second.times >= maxHandOvers;
    }

    if (!mergeCameBack && history.reaches (message.clock) && history.learntUnseenPartOf (message.clock) &&
        holdsElementsUnknownHere (*remote, history.unseenBy (message.clock)))
    {
        auto& handOver = mergesHandedOver[sender];
        trace (handOver.times == 0   ? "-> merge handed over: elements unknown here"
               : learntSinceHandOver ? "-> merge handed over again: whole trees learnt here since"
                                     : "-> merge handed over again: the sender's tree does not know this side's");
        handOver.clock = clock;
        ++handOver.times;
        sendFullState (sender, true);
        return;
    }

    mergesHandedOver.erase (sender);
    mergeRemoteState (*remote, message.clock, sender);
}

bool ValueTreeSynchroniser::holdsElementsUnknownHere (const juce::ValueTree& remote, const EditsSince& edits) const
{
    ElementKeySet localKeys, remoteKeys;
    std::vector<juce::String> learntWholeHere;

    const std::function<void (const juce::ValueTree&, const juce::String&, ElementKeySet&)> collect =
        [&] (const juce::ValueTree& parent, const juce::String& key, ElementKeySet& keys)
    {
        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            const auto child = parent.getChild (i);
            const auto childKey = childElementKey (key, parent, child, i);
            keys.insert (childKey);

            if (&keys == &localKeys && edits.presenceLearntWhole.count (childKey) > 0 && edits.addedHere (childKey))
                learntWholeHere.push_back (childKey);

            collect (child, childKey, keys);
        }
    };

    collect (tree, {}, localKeys);

    // An element held here only, whose addition came in a whole tree: the
    // clock of that tree says when this side learnt of it, not when it was
    // made, so the other side may have seen it come and go.
    if (!learntWholeHere.empty())
    {
        collect (remote, {}, remoteKeys);

        for (const auto& key : learntWholeHere)
            if (remoteKeys.count (key) == 0)
                return true;
    }

    // Below an element held here only: what it holds is new there too.
    const std::function<bool (const juce::ValueTree&, const juce::String&)> unknown =
        [&] (const juce::ValueTree& parent, const juce::String& key)
    {
        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            const auto child = parent.getChild (i);
            const auto childKey = childElementKey (key, parent, child, i);

            if (localKeys.count (childKey) > 0)
            {
                if (unknown (child, childKey))
                    return true;
            }
            else if (!identityKeysFor (child).empty() && !edits.changedPresence (childKey) &&
                     !edits.removedHere (childKey))
            {
                return true;
            }
        }

        return false;
    };

    return unknown (remote, {});
}

// A value changed here that the other side holds otherwise, where nothing
// here tells whether that side changed it too: no change to it here is known
// to have reached that side, and the copy of the common past holds neither;
// or the value it is known to have seen is not the one it holds, which may be
// one this side skipped (taken whole) and replaced since.
// A value taken only in a whole tree carries that tree's clock, not its own;
// a value the other side took from a third peer before this side's own change
// looks changed there. The other side's records may tell.
bool ValueTreeSynchroniser::holdsValuesUndecidedHere (const juce::ValueTree& remote, const EditsSince& edits) const
{
    if (edits.properties.empty())
        return false;

    // The element keys of every node of the trees, the root's empty.
    ElementKeyMap<juce::ValueTree> localNodes{{{}, tree}}, remoteNodes{{{}, remote}}, pastNodes{{{}, edits.commonPast}};

    const std::function<void (const juce::ValueTree&, const juce::String&, ElementKeyMap<juce::ValueTree>&)> collect =
        [&] (const juce::ValueTree& parent, const juce::String& key, auto& nodes)
    {
        for (int i = 0; i < parent.getNumChildren(); ++i)
        {
            const auto child = parent.getChild (i);
            const auto childKey = childElementKey (key, parent, child, i);
            nodes[childKey] = child;
            collect (child, childKey, nodes);
        }
    };

    collect (tree, {}, localNodes);
    collect (remote, {}, remoteNodes);

    if (edits.commonPast.isValid())
        collect (edits.commonPast, {}, pastNodes);

    const auto sameValue = [] (const juce::var* a, const juce::var* b)
    { return (a == nullptr) == (b == nullptr) && (a == nullptr || identicalValues (*a, *b)); };

    for (const auto& name : edits.properties)
    {
        const auto key = name.upToLastOccurrenceOf ("\n", false, false);
        const juce::Identifier property (name.fromLastOccurrenceOf ("\n", false, false));

        const auto here = localNodes.find (key);
        const auto there = remoteNodes.find (key);

        if (here == localNodes.end() || there == remoteNodes.end())
            continue;

        const auto* other = there->second.getPropertyPointer (property);

        if (sameValue (here->second.getPropertyPointer (property), other))
            continue;

        // The other side holds a value this side is known to have seen: it
        // did not change it. Holding another one, it changed it, or holds one
        // this side skipped, taken whole, and replaced since: its records tell.
        if (const auto* known = edits.knownValue (key, property))
        {
            if (sameValue (known->has_value() ? &**known : nullptr, other))
                continue;

            return true;
        }

        const auto past = pastNodes.find (key);

        if (edits.commonPast.isValid() && past != pastNodes.end() &&
            sameValue (past->second.getPropertyPointer (property), other))
            continue;

        return true;
    }

    return false;
}

void ValueTreeSynchroniser::mergeRemoteState (const juce::ValueTree& remote, const VectorClock& remoteClock,
                                              const juce::Uuid& sender)
{
    const auto self = peer.getUuid();
    const auto mergeStartMs = juce::Time::getMillisecondCounter();
    startedFromSavedCopy = false;

    // A damaged tree (two children of one identity) could merge one way here
    // and another way on the next peer: it is never merged. Two damaged trees
    // stay as they are.
    const auto remoteOk = isMergeable (remote, childOrder);
    const auto localOk = isMergeable (tree, childOrder);

    if (!remoteOk || !localOk)
    {
        concurrentResponseCounts.erase (sender);

        if (remoteOk)
            replaceDamagedTree (remote, remoteClock);
        else if (localOk)
            sendFullState (sender, false);

        return;
    }

    // Two trees at one clock that differ hold the same changes, merged in
    // other orders. Whichever peers merge them must make one tree of them:
    // the tree with the greater digest leads, not the greater peer's. Led
    // by the greater of each pair, two pairs merging at once each made a tree
    // of their own, and those two stayed apart at the next clock, and so on.
    const auto remoteWins = clock.compare (remoteClock) == Ordering::equal ? currentDigest() < digestOf (remote)
                                                                           : UuidLess() (self, sender);
    const auto present = connectedPeers();
    std::vector<ChangeAddress> renumbered;

    UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.isPresentPeer = [self, present] (const juce::Uuid& other)
    { return other == self || std::find (present.begin(), present.end(), other) != present.end(); };
    options.childOrder = childOrder;
    options.preferRemoteChildren = remoteWins;
    options.renumbered = &renumbered;

    // Where the records reach back to what the sender knew, what changed on
    // one side only keeps that side's state: removals stay removed.
    // Two trees with equal clocks that differ hold no change the other lacks:
    // nothing tells which is right, and the union settles it.
    std::optional<EditsSince> edits;

    if (clock.compare (remoteClock) != Ordering::equal && history.reaches (remoteClock))
    {
        edits = history.unseenBy (remoteClock);

        // The newest copy of this tree at a state the sender knew.
        for (auto snapshot = snapshots.rbegin(); snapshot != snapshots.rend(); ++snapshot)
        {
            if (snapshot->clock.isKnownTo (remoteClock))
            {
                edits->commonPast = snapshot->read();
                break;
            }
        }
    }

    // Where the sender holds another value of one changed here, and nothing
    // here tells whether the sender changed it too, the sender's records may:
    // it merges, once.
    // It merges once it has seen this side's tree: a tree it sent before is
    // no answer, and the hand-over is made again (a few times at most).
    auto mergeCameBack = false;

    if (const auto handedOver = valueMergesHandedOver.find (sender);
        edits.has_value() && handedOver != valueMergesHandedOver.end())
    {
        mergeCameBack =
            handedOver->second.clock.isKnownTo (remoteClock) || handedOver->second.times >= maxValueHandOvers;
    }

    // Not by a peer started anew (its clock knows no other peer): the
    // sender's records do not reach its tree, which the sender handed over
    // for that reason, and could only take it as a union.
    if (edits.has_value() && !mergeCameBack && !knowsOnlyItself (clock, self) &&
        holdsValuesUndecidedHere (remote, *edits))
    {
        trace ("-> merge handed over: values undecided here");
        auto& handOver = valueMergesHandedOver[sender];
        handOver.clock = clock;
        ++handOver.times;
        sendFullState (sender, true);
        return;
    }

    valueMergesHandedOver.erase (sender);
    handedOverMergesSentBack.erase (sender);

    // The sender could not tell either and sent its tree back. A value set
    // here by a change recorded with its own clock, which the sender does not
    // know, cannot be older than the sender's: a change made after it would
    // have known it. The sender's value then came before it or beside it, and
    // this side's stays; the UUID rule settles only what neither side knows.
    if (mergeCameBack)
    {
        options.preferRemoteValue =
            [this, remoteWins, &edits] (const std::vector<int>& at, const juce::Identifier& name)
        {
            const auto key = elementKey (tree, nodeAtPath (tree, at)) + "\n" + name.toString();
            const auto changedWithOwnClock =
                edits->properties.count (key) > 0 && edits->propertiesLearntWhole.count (key) == 0;
            return !changedWithOwnClock && remoteWins;
        };
    }

    options.localEdits = edits.has_value() ? &*edits : nullptr;

    // A pad the sender added at a clock this side knows, missing here, was
    // removed here or in a tree taken whole: where that tree's span is all
    // the records hold, only the sender's date of the addition tells.
    if (receivedElementClocks.has_value() && !receivedElementClocks->additions.empty())
    {
        options.additionKnownHere =
            [additions = &receivedElementClocks->additions, known = clock] (const juce::String& key)
        {
            const auto found = additions->find (key);
            return found != additions->end() && found->second.isKnownTo (known);
        };
    }
    history.noteLearntWhole (clock, remoteClock);

    if (syncTraceOn())
    {
        trace ("merge from " + shortPeerText (sender) + " at " + clockText (remoteClock) + " here " +
               clockText (clock) + (edits.has_value() ? " three-way" : " union") +
               (edits.has_value() && edits->commonPast.isValid() ? " with common past" : "") +
               (mergeCameBack ? " came back" : "") + (remoteWins ? " remote wins ties" : " local wins ties"));
        options.onValueDecided = [this, &remoteClock] (const std::vector<int>& at, const juce::String& key,
                                                       const juce::Identifier& property, const juce::var* own,
                                                       const juce::var* other, bool take)
        { traceValueDecided (at, key, property, own, other, take, remoteClock); };
        options.onChildDropped = [this] (const juce::String& key, bool remoteChild, const char* reason)
        { trace ("drop " + juce::String (remoteChild ? "theirs " : "ours ") + key + ": " + reason); };
        trace ("merging " + ownedElementsText (remote) + " into " + ownedElementsText (tree));
    }

    std::vector<int> path;
    const auto changesBefore = treeChanges;
    applyingRemoteChange.exchange (true);
    recordingAs = remoteClock;
    history.setMergingWholeTree (true);
    unionIntoAtPath (tree, remote, options, path);
    history.setMergingWholeTree (false);
    recordingAs.reset();
    applyingRemoteChange.exchange (false);
    noteReceivedElementClocks (remote);

    clock.mergeWith (remoteClock);

    if (!identicalTrees (tree, remote))
    {
        countOwnChange();

        if (syncTraceOn())
            trace ("-> merge ticks after " + juce::String (juce::Time::getMillisecondCounter() - mergeStartMs) +
                   " ms; merged differs from remote at " + firstTreeDifferenceText (tree, remote));
    }

    if (syncTraceOn())
        trace ("merged " + ownedElementsText (tree) + " at " + clockText (clock));

    takeSnapshot();

    restartAppliedChanges();

    if (!renumbered.empty())
        recordLocalChange (std::move (renumbered));

    // A merge that changed nothing here tells only the sender, which lacks
    // what this tree holds: the others hold this tree already and learn the
    // clock from the digests. Sent to everyone, each such merge would start a
    // round of concurrent trees in every peer that edited meanwhile.
    if (treeChanges == changesBefore)
        sendFullState (sender, false);
    else
        sendMergedTree (sender);

    retryHeldEdits();
}

} // namespace vq_networking
