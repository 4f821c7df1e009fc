#include "vq_networking/IDs.h"
#include "vq_networking/sync/ChangeConflicts.h"
#include "vq_networking/sync/ClockTable.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeChangeApplier.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <utility>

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

    /** The node a path of child indexes names from root; invalid where the
        path leads past the tree. */
    juce::ValueTree nodeAtPath (const juce::ValueTree& root, const std::vector<int>& path)
    {
        auto node = root;

        for (const auto index : path)
            node = node.getChild (index);

        return node;
    }

    juce::ValueTree childKeyed (const juce::ValueTree& parent, const juce::String& parentKey, const juce::String& key)
    {
        for (int i = 0; i < parent.getNumChildren(); ++i)
            if (childElementKey (parentKey, parent, parent.getChild (i), i) == key)
                return parent.getChild (i);

        return {};
    }

    bool holdsChildKeyed (const juce::ValueTree& parent, const juce::String& parentKey, const juce::String& key)
    {
        return childKeyed (parent, parentKey, key).isValid();
    }

    // Whether everything below element here came with brought, element by
    // element: what was added below it since has records of its own only
    // where it came in an edit.
    bool holdsOnlyWhatCameWith (const juce::ValueTree& element, const juce::ValueTree& brought)
    {
        for (int i = 0; i < element.getNumChildren(); ++i)
        {
            const auto child = element.getChild (i);
            const auto counterpart = childKeyed (brought, {}, childElementKey ({}, element, child, i));

            if (!counterpart.isValid() || !holdsOnlyWhatCameWith (child, counterpart))
                return false;
        }

        return true;
    }

    bool holdsEqualChild (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        for (const auto& candidate : parent)
            if (identicalTrees (candidate, child))
                return true;

        return false;
    }

    // Whether an element other than parent, of its type and at its depth in
    // root, holds a child of the identity of added (one equal to it, where it
    // has no identity).
    bool heldByAnotherElementLike (const juce::ValueTree& root, const juce::ValueTree& parent,
                                   const juce::ValueTree& added)
    {
        int depth = 0;

        for (auto node = parent; node != root && node.getParent().isValid(); node = node.getParent())
            ++depth;

        juce::ValueTree scratch (parent.getType());
        scratch.appendChild (added.createCopy(), nullptr);

        const std::function<bool (const juce::ValueTree&, int)> search = [&] (const juce::ValueTree& node, int level)
        {
            if (level == depth)
            {
                if (node == parent || node.getType() != parent.getType())
                    return false;

                if (identityKeysFor (added).empty())
                    return holdsEqualChild (node, added);

                const auto nodeKey = elementKey (root, node);
                return holdsChildKeyed (node, nodeKey, childElementKey (nodeKey, scratch, scratch.getChild (0), 0));
            }

            for (const auto& child : node)
                if (search (child, level + 1))
                    return true;

            return false;
        };

        return search (root, 0);
    }

    // An addition beyond the end of its parent lands at the end (the applier
    // keeps the framework's rule): the change with the end as its index, so
    // that it is recorded where it landed and later changes are placed past
    // it alike on every peer. Nothing where the change is no such addition.
    std::optional<juce::MemoryBlock> additionClampedToEnd (const juce::MemoryBlock& change, const juce::ValueTree& root)
    {
        if (change.getSize() == 0 || static_cast<juce::uint8> (change[0]) != (juce::uint8)TreeChangeType::childAdded)
            return std::nullopt;

        auto typed = readTypedChange (change.getData(), change.getSize());

        if (!typed.has_value())
            return std::nullopt;

        const auto parent = nodeAtPath (root, typed->address.path);

        if (!parent.isValid() || *typed->address.index <= parent.getNumChildren())
            return std::nullopt;

        typed->address.index = parent.getNumChildren();
        return withAddress (change, typed->address);
    }

    // Whether a change of children can renumber what the path of a received
    // change goes through, or the children it names itself, whatever the
    // indexes: children changed under another parent never move it.
    bool renumbersAlongPath (const TypedChange& children, const TypedChange& received)
    {
        const auto& own = children.address.path;
        const auto& path = received.address.path;

        if (own.size() > path.size() || !std::equal (own.begin(), own.end(), path.begin()))
            return false;

        return own.size() < path.size() || !received.isPropertyChange();
    }

    // A clock with no entry but its owner's: a peer started anew from a saved
    // tree (a new UUID, an empty clock) that has made edits since. Its records
    // reach back to the tree it started from.
    bool knowsOnlyItself (const VectorClock& clock, const juce::Uuid& owner)
    {
        for (const auto& [peer, count] : clock.getEntries())
            if (peer != owner && count > 0)
                return false;

        return clock.get (owner) > 0;
    }

} // namespace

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

    processSyncMessage (message, sender);
    unaskedResponseFrom.reset();

    if (!isWholeTree (message.change))
        noteIfUnapplied (message, sender);

    noteCoveredUnappliedAdditions();
}

void ValueTreeSynchroniser::noteIfUnapplied (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    if (isCovered (message.clock, sender))
        return;

    const auto typed = readTypedChange (message.change.getData(), message.change.getSize());

    // A value given up for the sender's tree, or held, may come in a tree
    // with that tree's clock just as an addition does.
    if (!typed.has_value() || (typed->type != TreeChangeType::childAdded && !typed->isPropertyChange()))
        return;

    if (unappliedAdditions.size() >= maxUnappliedAdditions)
        unappliedAdditions.pop_front();

    unappliedAdditions.push_back ({message.change, sender, message.clock.get (sender), message.clock});
}

void ValueTreeSynchroniser::noteCoveredUnappliedAdditions()
{
    for (auto addition = unappliedAdditions.begin(); addition != unappliedAdditions.end();)
    {
        if (addition->count > clock.get (addition->sender))
        {
            ++addition;
            continue;
        }

        noteCoveredAddition (addition->change, addition->clock);
        noteCoveredValue (addition->change, addition->clock);
        addition = unappliedAdditions.erase (addition);
    }
}

bool ValueTreeSynchroniser::isCovered (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    return remoteClock.get (sender) <= clock.get (sender);
}

// An addition this peer already knows of, through a whole tree or a merge,
// whose element the tree lacks: it was removed since, possibly before this
// peer ever held it, so no record here says so. Kept as removed, a copy in a
// concurrent tree of a peer that missed the removal does not bring it back.
void ValueTreeSynchroniser::noteCoveredAddition (const juce::MemoryBlock& change,
                                                 const std::optional<VectorClock>& changeClock)
{
    const auto typed = readTypedChange (change.getData(), change.getSize());

    if (!typed.has_value() || typed->type != TreeChangeType::childAdded)
        return;

    const auto parent = nodeAtPath (tree, typed->address.path);

    if (!parent.isValid())
        return;

    // The added element alone, read from the bytes into a scratch parent.
    ChangeAddress first;
    first.kind = ChangeAddress::Kind::childrenChange;
    first.index = 0;
    const auto alone = withAddress (change, first);

    if (!alone.has_value())
        return;

    juce::ValueTree scratch (parent.getType());
    const auto applied = applyTreeChange (scratch, alone->getData(), alone->getSize());

    if (!applied.has_value() || !applied->node.isValid())
        return;

    const auto parentKey = elementKey (tree, parent);

    // Children without identity are named by place, which tells them from
    // nothing: by what they hold, then, as above. Where another element like
    // the parent holds one equal to it, the path may name that one.
    if (identityKeysFor (applied->node).empty())
    {
        if (heldByAnotherElementLike (tree, parent, applied->node))
            return;

        const auto content = keylessContentKey (parentKey, applied->node);

        if (!holdsEqualChild (parent, applied->node))
            history.noteKeylessRemovedUnseen (content);
        else if (changeClock.has_value())
            history.noteExactKeylessAddition (content, *changeClock);

        return;
    }

    const auto key = childElementKey (parentKey, scratch, applied->node, 0);

    if (const auto here = childKeyed (parent, parentKey, key); here.isValid())
    {
        // Here, it may have come in a whole tree, whose clock was recorded for
        // it: the addition's own clock is the one a merge must compare. Not
        // where it holds more than the addition brought: what came below it
        // in that tree has no record but the element's, and dated by the
        // addition, it would look removed to a peer that knows the addition
        // and nothing after it. Nor where another element like the parent
        // holds a child of this identity too: the path, made of indexes as
        // the sender had them, may name either, and dated by an addition
        // that was not its own, another owner's child would look known, and
        // then removed, to a peer that never held it.
        if (changeClock.has_value() && holdsOnlyWhatCameWith (here, applied->node) &&
            !heldByAnotherElementLike (tree, parent, applied->node))
        {
            if (syncTraceOn())
                trace ("exact addition " + key + " at " + clockText (*changeClock));

            history.noteExactAddition (key, *changeClock);
        }

        return;
    }

    // The path is made of child indexes as the sender had them: siblings
    // added or sorted in since may have moved the parent it named to another
    // index. Where another element of the parent's kind at its depth holds
    // the addition, the path may well name that one, and nothing is known of
    // a removal here. Kept as one, a child of that identity that the element
    // here gets later (another instance's own pad, say) would be dropped by
    // every merge, and the merged tree would take it from its owner too.
    if (heldByAnotherElementLike (tree, parent, applied->node))
        return;

    if (syncTraceOn())
        trace ("removedUnseen " + key + " at " + (changeClock.has_value() ? clockText (*changeClock) : "?"));

    history.noteRemovedUnseen (key);
}

// A property edit this peer already knows of, through a whole tree or a
// merge: the value that tree brought carries the tree's clock, later than the
// edit's. Where the value here is the edit's, the edit's clock is the one to
// keep: a merge with a peer that knows the edit then sees the value as one
// that peer has seen, and a newer value of its own replaces it.
void ValueTreeSynchroniser::noteCoveredValue (const juce::MemoryBlock& change, const VectorClock& changeClock)
{
    const auto typed = readTypedChange (change.getData(), change.getSize());

    if (!typed.has_value() || !typed->isPropertyChange() || !typed->address.property.has_value())
        return;

    auto node = nodeAtPath (tree, typed->address.path);

    if (!node.isValid())
        return;

    // The value the edit set, read from the bytes applied to a scratch root.
    auto atRoot = typed->address;
    atRoot.path.clear();
    const auto moved = withAddress (change, atRoot);

    if (!moved.has_value())
        return;

    juce::ValueTree scratch (node.getType());
    const juce::Identifier property (*typed->address.property);

    if (!applyTreeChange (scratch, moved->getData(), moved->getSize()).has_value())
        return;

    const auto* value = scratch.getPropertyPointer (property);
    history.noteExactClock (elementKey (tree, node), property,
                            value != nullptr ? std::optional<juce::var> (*value) : std::nullopt, changeClock);
}

void ValueTreeSynchroniser::processSyncMessage (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto ordering = clock.compare (message.clock);
    const auto full = isWholeTree (message.change);
    const auto localEmpty = isEmptyTree (tree);
    const auto concurrentOrEqual = ordering == Ordering::concurrent || ordering == Ordering::equal;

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
        applyRemoteChange (message, sender, false);
        return;
    }

    if (message.isResponse && full && !localEmpty && ordering != Ordering::before)
    {
        trace ("-> answer not newer");
        handleNonDominatingSyncResponse (message, sender, ordering);
        return;
    }

    if (ordering == Ordering::before)
    {
        // While the sender's whole tree is on its way, its further edits need
        // no tree each: the one that comes holds them.
        trace ("-> newer");

        if (remote.has_value() && syncTraceOn())
            trace ("taking tree " + ownedElementsText (*remote) + " over " + ownedElementsText (tree));

        if (!localEmpty || full)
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
        sendSyncRequest (sender, "its edit is merged by element");
        return;
    }

    trace ("-> leader rule");
    applyConcurrentEditByLeader (message, sender, full, localEmpty);
}

// A whole tree that no merge could take alike on every peer (two children of
// one identity) is not taken over either: it would spread to every peer that
// holds it next. The sender gets ours instead, and a peer whose own tree is
// the damaged one takes the sender's.
bool ValueTreeSynchroniser::handlesDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock,
                                                const juce::Uuid& sender)
{
    const auto remoteOk = isMergeable (remote, childOrder);

    if (remoteOk == isMergeable (tree, childOrder))
        return false;

    concurrentResponseCounts.erase (sender);

    if (remoteOk)
        replaceDamagedTree (remote, remoteClock);
    else
        sendFullState (sender, false);

    return true;
}

void ValueTreeSynchroniser::replaceDamagedTree (const juce::ValueTree& remote, const VectorClock& remoteClock)
{
    applyingRemoteChange.exchange (true);
    recordingAs = remoteClock;
    tree.copyPropertiesAndChildrenFrom (remote, nullptr);
    recordingAs.reset();
    applyingRemoteChange.exchange (false);

    clock.mergeWith (remoteClock);
    countOwnChange();
    noteOwnChange();
    restartAppliedChanges();
    takeSnapshot();
    sendFullState (std::nullopt, false);
    retryHeldEdits();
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
    clock.mergeWith (remoteClock);
    concurrentResponseCounts.erase (sender);
    takeSnapshot();
    retryHeldEdits();
}

void ValueTreeSynchroniser::applyConcurrentEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    auto change = readTypedChange (message.change.getData(), message.change.getSize());

    if (!change.has_value())
    {
        sendSyncRequest (sender, "its edit could not be read");
        return;
    }

    const auto asRead = change->address;
    // Whether the sender knew of each record: asked of every record several
    // times below, it is found once.
    using Record = std::deque<AppliedChangeRecord>::const_iterator;
    std::vector<char> knownToSender;
    knownToSender.reserve (appliedChanges.size());

    for (const auto& record : appliedChanges)
        knownToSender.push_back (record.clock.isKnownTo (message.clock));

    const auto indexOf = [this] (Record record) { return (size_t)(record - appliedChanges.cbegin()); };
    const auto isKnown = [&] (Record record) { return knownToSender[indexOf (record)] != 0; };

    // Placed past children added, removed or moved by one peer the sender did
    // not know of, an edit lands where its author meant it. Past those of
    // several peers, index arithmetic can pick another element than the author
    // did; the sender's tree, merged by element, cannot.
    auto firstUnseen = appliedChanges.cbegin();

    while (firstUnseen != appliedChanges.cend() && isKnown (firstUnseen))
        ++firstUnseen;

    std::optional<juce::Uuid> renumberingAuthor;
    auto renumberedBySeveral = false;

    for (auto record = firstUnseen; record != appliedChanges.cend() && !renumberedBySeveral; ++record)
    {
        if (record->change.isPropertyChange() || !record->appliedHere || !renumbersAlongPath (record->change, *change))
            continue;

        renumberedBySeveral = renumberingAuthor.has_value() && *renumberingAuthor != record->author;
        renumberingAuthor = record->author;
    }

    if (renumberedBySeveral && history.reaches (message.clock))
    {
        repairsWanted.insert (sender);
        sendSyncRequest (sender, "its edit follows children several peers renumbered");
        return;
    }

    // The changes the sender had not seen, as they stand in its tree: each is
    // carried past every change it knew of that came here later, and such a
    // change is carried past the unseen ones before it in turn, since the
    // sender made it without them. That holds where each change the sender
    // knew of was made knowing exactly the changes before it here that the
    // sender knew of; otherwise each unseen change is carried past the later
    // ones alone, as they were sent.
    struct Unseen
    {
        TypedChange change;
        juce::Uuid author;
    };

    // Every record against every later one: the records' clocks are laid out
    // once, at the first such question.
    std::optional<ClockTable> recordClocks;

    const auto madeInSendersContext = [&] (Record known)
    {
        if (!recordClocks.has_value())
        {
            std::vector<const VectorClock*> clocks;
            clocks.reserve (appliedChanges.size());

            for (const auto& record : appliedChanges)
                clocks.push_back (&record.clock);

            recordClocks.emplace (clocks);
        }

        const auto row = indexOf (known);

        for (size_t earlier = 0; earlier < row; ++earlier)
            if (recordClocks->isKnownTo (earlier, row) != (knownToSender[earlier] != 0))
                return false;

        return true;
    };

    // Only changes that come after an unseen one are carried past anything.
    auto exact = true, pastUnseen = false;

    for (auto record = appliedChanges.cbegin(); record != appliedChanges.cend() && exact; ++record)
    {
        if (!isKnown (record))
            pastUnseen = pastUnseen || record->appliedHere;
        else if (pastUnseen)
            exact = madeInSendersContext (record);
    }

    // Placed one way only, an edit can land on another child than its author
    // meant: the sender's tree, merged by element, cannot.
    if (!exact && history.reaches (message.clock))
    {
        repairsWanted.insert (sender);
        sendSyncRequest (sender, "its edit follows changes made apart from what it knew");
        return;
    }

    std::vector<Unseen> unseen;

    for (auto record = appliedChanges.begin(); record != appliedChanges.end(); ++record)
    {
        if (!isKnown (record))
        {
            if (!record->appliedHere)
                continue;

            if (exact)
            {
                unseen.push_back ({record->change, record->author});
                continue;
            }

            auto placed = record->change;
            auto effective = true;

            for (auto later = std::next (record); later != appliedChanges.end() && effective; ++later)
                if (isKnown (later) && later->appliedHere)
                    effective = transformPast (placed, record->author, later->asSent(), later->author);

            if (effective)
                unseen.push_back ({placed, record->author});

            continue;
        }

        if (!exact)
            continue;

        auto known = record->asSent();

        for (auto other = unseen.begin(); other != unseen.end();)
        {
            const auto before = other->change;
            const auto stays = transformPast (other->change, other->author, known, record->author);
            const auto knownStays = transformPast (known, record->author, before, other->author);
            other = stays ? std::next (other) : unseen.erase (other);

            if (!knownStays)
                break;
        }
    }

    // An addition beyond the end of its parent as the sender had it is at
    // that end; placed by its index, it would go past the children added
    // there unseen by the sender, in the order they came here, which differs
    // from peer to peer.
    if (change->type == TreeChangeType::childAdded)
    {
        auto probe = *change;
        auto addedUnseen = 0;

        for (const auto& other : unseen)
        {
            if (other.change.address.path == probe.address.path)
                addedUnseen += other.change.type == TreeChangeType::childAdded     ? 1
                               : other.change.type == TreeChangeType::childRemoved ? -1
                                                                                   : 0;

            if (!transformPast (probe, sender, other.change, other.author))
                break;
        }

        if (const auto parent = nodeAtPath (tree, probe.address.path); parent.isValid())
            change->address.index =
                std::min (*change->address.index, std::max (0, parent.getNumChildren() - addedUnseen));
    }

    const auto original = change->address;
    const auto asSent = *change;

    for (const auto& other : unseen)
    {
        if (!transformPast (*change, sender, other.change, other.author))
        {
            // Superseded here as on every other peer: nothing to apply, but the
            // edit is taken into account. Its sender's later edits count it in
            // their indexes, so it is kept with the records, as sent.
            if (!asSent.isPropertyChange())
                recordAppliedChange (asSent, message.clock, sender, std::nullopt, false);

            clock.mergeWith (message.clock);
            concurrentResponseCounts.erase (sender);
            retryHeldEdits();
            return;
        }
    }

    if (change->address == asRead)
    {
        applyRemoteChange (message.change, message.clock, sender, false);
        return;
    }

    auto sent = *change;
    sent.address = original;

    if (const auto placed = withAddress (message.change, change->address))
        applyRemoteChange (*placed, message.clock, sender, false, sent);
    else
        sendSyncRequest (sender, "its edit could not be placed");
}

// An edit addressed through child indexes below the root, or one that removes
// or moves a child of the root by its index: where its sender's indexes may no
// longer be ours, it can land on another element than its author's.
static bool mayNameAnotherElement (const std::vector<ChangeAddress>& addresses, const juce::MemoryBlock& change)
{
    if (addresses.empty() || change.getSize() == 0)
        return false;

    const auto& address = addresses.front();

    if (!address.path.empty())
        return true;

    const auto type = static_cast<TreeChangeType> (static_cast<juce::uint8> (change[0]));
    return type == TreeChangeType::childRemoved || type == TreeChangeType::childMoved;
}

// Where the records do not reach back to what the sender knew: the rules of
// conflicting edits, where the room's leader decides.
void ValueTreeSynchroniser::applyConcurrentEditByLeader (const ValueTreeSyncMessage& message, const juce::Uuid& sender,
                                                         bool full, bool localEmpty)
{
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
        sendSyncRequest (sender, "its edit shifts ours");
        return;
    }

    // Nothing here tells what the sender's child indexes name now: children
    // came in since that it did not know, and a path through them can reach
    // another element of the same kind, whose equal child would take the edit
    // in. The sender's tree, merged by element, holds it where it belongs; a
    // tree already asked for holds it too, having been sent after it.
    if (leaderOk && !full && !localEmpty && mayNameAnotherElement (addresses, message.change))
    {
        trace ("-> tree asked for an edit by index past unknown children");
        repairsWanted.insert (sender);

        if (!awaitsAnswerFrom (sender))
            sendSyncRequest (sender, "its edit may name another element");

        return;
    }

    if (leaderOk)
        applyRemoteChange (message, sender, leaderIsSelf);
}

//==============================================================================
void ValueTreeSynchroniser::applyRemoteChange (const ValueTreeSyncMessage& message, const juce::Uuid& sender,
                                               bool rebroadcast)
{
    applyRemoteChange (message.change, message.clock, sender, rebroadcast);
}

void ValueTreeSynchroniser::applyRemoteChange (const juce::MemoryBlock& received, const VectorClock& remoteClock,
                                               const juce::Uuid& sender, bool rebroadcast,
                                               std::optional<TypedChange> sent)
{
    const auto clamped = additionClampedToEnd (received, tree);
    const auto& change = clamped.has_value() ? *clamped : received;

    // An edit every peer, present or lately gone, already holds needs no
    // record for a merge: no one's tree can lack it.
    const auto everyoneKnows = !isWholeTree (change) && knownToEveryPeerAndDeparted (remoteClock, sender);

    if (!everyoneKnows)
        recordingAs = remoteClock;
    else
        history.noteKnownToAll (remoteClock);

    applyingRemoteChange.exchange (true);
    const juce::ScopedValueSetter<bool> applyingHere (applyingOwnReceivedChange, true);
    const auto concurrent = clock.compare (remoteClock) == Ordering::concurrent;
    const auto applied = applyTreeChange (tree, change.getData(), change.getSize(), {}, encodingListener());
    auto merged = false;

    if (applied.has_value() && applied->type == TreeChangeType::childAdded)
    {
        if (syncTraceOn())
            trace ("added " + elementKey (tree, applied->node) + " from " + shortPeerText (sender));

        merged = mergeIntoEqualSibling (applied->node, sender) ||
                 (concurrent && mergeIntoLoneSibling (applied->node, sender));
    }

    // A changed sort key moves its node among its siblings: a renumbering
    // that no record describes.
    auto resorted = false;

    if (applied.has_value() && applied->node.isValid() && !merged)
    {
        // A move in a sorted parent can only be to the sorted place: the
        // whole parent is put in order, so that two peers that applied one
        // another's concurrent moves there hold one order. A move to its own
        // place (what a move that lost to another of the same child leaves)
        // is no move at all, as at its author's.
        const auto move = applied->type == TreeChangeType::childMoved
                              ? readTypedChange (change.getData(), change.getSize())
                              : std::nullopt;

        if (move.has_value())
        {
            if (move->address.index != move->address.newIndex)
                resorted = sortChildren (applied->node.getParent(), childOrder);
        }
        else
        {
            const auto moved = placeAmongSortedSiblings (applied->node);
            resorted = moved && applied->type != TreeChangeType::childAdded;
        }
    }

    applyingRemoteChange.exchange (false);
    recordingAs.reset();

    if (!applied.has_value())
    {
        sendSyncRequest (sender, "its edit did not apply");
        return;
    }

    clock.mergeWith (remoteClock);
    concurrentResponseCounts.erase (sender);

    if (isWholeTree (change))
        takeSnapshot();

    // Records every peer knows of already place nothing any more.
    while (!appliedChanges.empty() && knownToEveryPeer (appliedChanges.front().clock, {}))
    {
        appliedChangesHorizon.mergeWith (appliedChanges.front().clock);
        appliedChanges.pop_front();
    }

    const auto wholeTree = isWholeTree (change) || resorted;
    const auto knownToAll = !wholeTree && !merged && appliedChanges.empty() && everyoneKnows;
    auto typed = wholeTree || knownToAll ? std::nullopt : readTypedChange (change.getData(), change.getSize());

    if (knownToAll)
    {
        appliedChangesHorizon.mergeWith (remoteClock);
    }
    else if (!typed.has_value() || merged)
    {
        // A whole tree, an addition folded into a child already here, or a
        // node that moved to its sorted place: no record describes it, so
        // later edits are placed from here on.
        restartAppliedChanges();
    }
    else
    {
        // An added or moved child may have been put at its sorted place.
        if (typed->type == TreeChangeType::childAdded || typed->type == TreeChangeType::childMoved)
        {
            const auto& node = applied->node;
            const auto index = node.getParent().indexOf (node);

            if (!sent.has_value() &&
                index != (typed->type == TreeChangeType::childAdded ? typed->address.index : typed->address.newIndex))
                sent = typed;

            if (typed->type == TreeChangeType::childAdded)
                typed->address.index = index;
            else
                typed->address.newIndex = index;
        }

        recordAppliedChange (std::move (*typed), remoteClock, sender, std::move (sent));
    }

    if (rebroadcast)
    {
        // Receivers that applied the conflicting edit hold the same clock
        // without this peer's decision: a new count makes them take it.
        countOwnChange();
        noteOwnChange();
        restartAppliedChanges();
        sendFullState (std::nullopt, false);
    }

    retryHeldEdits();
}

// A received child with the identity of one its parent already holds (both
// peers added the same thing, or an addition came twice) is merged into that
// one instead of standing beside it.
bool ValueTreeSynchroniser::mergeIntoEqualSibling (juce::ValueTree added, const juce::Uuid& sender)
{
    auto parent = added.getParent();

    if (!parent.isValid())
        return false;

    const auto keys = identityKeysFor (added);
    std::vector<juce::Identifier> idKeys;

    for (const auto& key : keys)
        if (key != IDs::uuid && key != IDs::peerUuid && key != juce::Identifier ("name"))
            idKeys.push_back (key);

    if (keys.empty())
        return false;

    // Id keys when the child has any, else its uuid; a name alone is no identity.
    const auto identifying = [&]() -> std::vector<juce::Identifier>
    {
        if (!idKeys.empty())
            return idKeys;

        if (added.hasProperty (IDs::uuid))
            return {IDs::uuid};

        return {};
    }();

    if (identifying.empty())
        return false;

    for (auto sibling : parent)
    {
        if (sibling == added || sibling.getType() != added.getType())
            continue;

        const auto same =
            std::all_of (identifying.begin(), identifying.end(),
                         [&] (const juce::Identifier& key)
                         { return sibling.hasProperty (key) && identityValuesMatch (key, sibling[key], added[key]); });

        // Children of two peers that happen to carry one id stay two.
        const auto otherPeer = sibling.hasProperty (IDs::peerUuid) && added.hasProperty (IDs::peerUuid) &&
                               !identityValuesMatch (IDs::peerUuid, sibling[IDs::peerUuid], added[IDs::peerUuid]);

        if (!same || otherPeer)
            continue;

        foldAddedInto (sibling, added, sender);
        return true;
    }

    return false;
}

// The added child goes, and what it held is merged into the sibling, the
// greater peer's values winning where the two differ.
void ValueTreeSynchroniser::foldAddedInto (juce::ValueTree sibling, juce::ValueTree added, const juce::Uuid& sender)
{
    const auto remoteWins = UuidLess() (peer.getUuid(), sender);
    UnionOptions options;
    options.preferRemoteValue = [remoteWins] (const std::vector<int>&, const juce::Identifier&) { return remoteWins; };
    options.childOrder = childOrder;
    options.preferRemoteChildren = remoteWins;

    if (syncTraceOn())
        trace ("fold " + added.getType().toString() + " from " + shortPeerText (sender) + " into " +
               elementKey (tree, sibling) + " under " + ownedElementsText (sibling.getParent()));

    // The copy goes, the element stays: no removal is recorded. Children
    // without identity are named by their place, and once the copy is gone
    // the sibling may stand where it stood: recorded as removed there, the
    // sibling would look removed here, and what this side put in it, recorded
    // with it alone, removed on the other side of the next merge.
    const auto copy = added.createCopy();
    {
        const auto recording = std::exchange (recordingAs, std::nullopt);
        added.getParent().removeChild (added, nullptr);
        recordingAs = recording;
    }
    std::vector<int> path;
    unionIntoAtPath (sibling, copy, options, path);
}

bool ValueTreeSynchroniser::placeAmongSortedSiblings (juce::ValueTree child)
{
    auto parent = child.getParent();

    if (!parent.isValid() || !childOrder)
        return false;

    const auto order = childOrder (parent);

    if (order.mode != ChildOrder::sorted || !order.comesBefore)
        return false;

    int target = 0;

    for (const auto& sibling : parent)
        if (sibling != child && !order.comesBefore (child, sibling))
            ++target;

    const auto current = parent.indexOf (child);

    if (current == target)
        return false;

    parent.moveChild (current, target, nullptr);
    return true;
}

// A child without identity that a peer added beside the one this side added
// at the same time (two peers that each began the room's map alone) is the
// one a merge of the two trees pairs it with, in a sorted parent that holds
// one child of its type. Added beside it, the parent would hold two of what it
// holds one of, and every merge after would keep both.
bool ValueTreeSynchroniser::mergeIntoLoneSibling (juce::ValueTree added, const juce::Uuid& sender)
{
    auto parent = added.getParent();

    if (!childOrder || childOrder (parent).mode != ChildOrder::sorted)
        return false;

    juce::ValueTree sibling;

    for (const auto& child : parent)
    {
        if (child == added || child.getType() != added.getType())
            continue;

        if (sibling.isValid() || !identityKeysFor (child).empty())
            return false;

        sibling = child;
    }

    if (!sibling.isValid())
        return false;

    foldAddedInto (sibling, added, sender);
    return true;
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

    // A greater peer handed its merge over: merged here with this side's
    // records, unless this side cannot tell the other's elements apart either;
    // then the tree goes back, and the greater peer merges it as it would have.
    const auto handedOver = unaskedResponseFrom == sender && !remoteEmpty && history.reaches (message.clock);

    if (handedOver)
    {
        repairsWanted.erase (sender);
        concurrentResponseCounts.erase (sender);

        if (history.learntUnseenPartOf (message.clock) &&
            holdsElementsUnknownHere (*remote, history.unseenBy (message.clock)))
        {
            trace ("-> handed-over merge sent back");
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
    // here, it would be merged by the records that could not tell.
    auto mergeCameBack = false;

    if (const auto handedOver = mergesHandedOver.find (sender); handedOver != mergesHandedOver.end())
    {
        mergeCameBack = handedOver->second.clock.isKnownTo (message.clock) || handedOver->second.times >= maxHandOvers;
    }

    if (!mergeCameBack && history.reaches (message.clock) && history.learntUnseenPartOf (message.clock) &&
        holdsElementsUnknownHere (*remote, history.unseenBy (message.clock)))
    {
        auto& handOver = mergesHandedOver[sender];
        trace (handOver.times == 0 ? "-> merge handed over: elements unknown here"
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
    std::set<juce::String> localKeys, remoteKeys;
    std::vector<juce::String> learntWholeHere;

    const std::function<void (const juce::ValueTree&, const juce::String&, std::set<juce::String>&)> collect =
        [&] (const juce::ValueTree& parent, const juce::String& key, std::set<juce::String>& keys)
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
    std::map<juce::String, juce::ValueTree> localNodes{{{}, tree}}, remoteNodes{{{}, remote}},
        pastNodes{{{}, edits.commonPast}};

    const std::function<void (const juce::ValueTree&, const juce::String&, std::map<juce::String, juce::ValueTree>&)>
        collect = [&] (const juce::ValueTree& parent, const juce::String& key, auto& nodes)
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
                edits->commonPast = snapshot->tree;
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

void ValueTreeSynchroniser::handleSyncRequest (const juce::Uuid& sender) { sendFullState (sender, true); }

//==============================================================================
// Called on every received message: nothing is built unless tracing is on.
void ValueTreeSynchroniser::trace (const char* line) const
{
    if (syncTraceOn())
        syncTrace (peer.getUuid(), line);
}

void ValueTreeSynchroniser::trace (const juce::String& line) const
{
    if (syncTraceOn())
        syncTrace (peer.getUuid(), line);
}

void ValueTreeSynchroniser::traceReceived (const ValueTreeSyncMessage& message, const juce::Uuid& sender) const
{
    juce::String what;

    if (isWholeTree (message.change))
    {
        what = "whole tree";
    }
    else if (const auto addresses = parseChangeAddresses (message.change.getData(), message.change.getSize());
             !addresses.empty())
    {
        const auto& address = addresses.front();
        what << "edit type " << (int)static_cast<juce::uint8> (message.change[0]) << " at [";

        for (size_t i = 0; i < address.path.size(); ++i)
            what << (i > 0 ? "," : "") << address.path[i];

        what << "]";

        if (address.property.has_value())
            what << " " << *address.property;

        if (address.index.has_value())
            what << " index " << *address.index;
    }
    else
    {
        what = "unreadable change";
    }

    trace ("rx " + shortPeerText (sender) + " " + what + (message.isResponse ? " (answer)" : "") + " at " +
           clockText (message.clock) + " here " + clockText (clock));
}

void ValueTreeSynchroniser::traceValueDecided (const std::vector<int>& path, const juce::String& key,
                                               const juce::Identifier& property, const juce::var* own,
                                               const juce::var* remote, bool take, const VectorClock& remoteClock) const
{
    const auto node = nodeAtPath (tree, path);
    const auto nodeKey = key.isNotEmpty() ? key : elementKey (tree, node);
    const auto valueText = [] (const juce::var* value)
    { return value != nullptr ? value->toString().quoted() : juce::String ("(none)"); };

    juce::String line;
    line << "value " << nodeKey << " " << property.toString() << ": here " << valueText (own) << ", there "
         << valueText (remote) << (take ? " -> there" : " -> here") << "; records:";

    for (const auto& record : history.getRecords())
    {
        if (record.kind != ChangeHistory::Kind::property || record.property != property || record.key != nodeKey)
            continue;

        const auto known = record.clock.compare (remoteClock);
        line << " " << (record.present ? record.value.toString().quoted() : juce::String ("(none)")) << "@"
             << clockText (record.clock) << (record.coarse ? "c" : "") << (record.learntWhole ? "w" : "")
             << (known == VectorClock::Ordering::before || known == VectorClock::Ordering::equal ? "(known there)"
                                                                                                 : "");
    }

    trace (line);
}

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

//==============================================================================
bool ValueTreeSynchroniser::holdsUnseenChange (const VectorClock& remoteClock, const juce::Uuid& sender) const
{
    for (const auto& [other, counter] : remoteClock.getEntries())
    {
        // The sender's own entry counts this edit: one more than known here.
        const auto known = clock.get (other);

        if (other == sender ? (juce::int64)counter - 1 > known : counter > known)
            return true;
    }

    return false;
}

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

void ValueTreeSynchroniser::holdEdit (const ValueTreeSyncMessage& message, const juce::Uuid& sender)
{
    const auto held = (size_t)std::count_if (heldEdits.begin(), heldEdits.end(),
                                             [&] (const HeldEdit& edit) { return edit.sender == sender; });

    // Too many in a row from one sender: its whole tree says it faster.
    if (held + 1 >= maxHeldEdits)
    {
        dropHeldEditsOf (sender);
        sendSyncRequest (sender, "too many of its edits wait");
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
            if (holdsUnseenChange (edit->message.clock, edit->sender) && !isCovered (edit->message.clock, edit->sender))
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
                sendSyncRequest (sender, "its held edit waited too long");
                found = true;
                break;
            }
        }
    }
}

} // namespace vq_networking
