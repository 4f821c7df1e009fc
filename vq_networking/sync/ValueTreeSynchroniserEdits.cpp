#include "vq_networking/IDs.h"
#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

namespace vq_networking
{

using namespace receiving;

using Ordering = VectorClock::Ordering;

namespace
{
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

} // namespace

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
    auto merged = false, foldRecorded = false;

    if (applied.has_value() && applied->type == TreeChangeType::childAdded)
    {
        if (syncTraceOn())
            trace ("added " + elementKey (tree, applied->node) + " from " + shortPeerText (sender));

        merged = mergeIntoEqualSibling (applied->node, sender);

        if (const auto sibling = !merged && concurrent ? loneSiblingOf (applied->node) : juce::ValueTree();
            sibling.isValid())
        {
            std::vector<juce::ValueTree> childrenBefore (sibling.begin(), sibling.end());
            const auto addedChildren = applied->node.getNumChildren();
            const auto changesBefore = treeChanges;
            foldAddedInto (sibling, applied->node, sender);
            merged = true;

            const auto asRead = readTypedChange (received.getData(), received.getSize());
            const auto& asSent = sent.has_value() ? sent : asRead;
            foldRecorded = asSent.has_value() && recordFoldAtRoot (*asSent, sibling, childrenBefore, addedChildren,
                                                                   treeChanges - changesBefore, remoteClock, sender);
        }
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
    {
        noteReceivedElementClocks (tree);
        takeSnapshot();
    }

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
        // later edits are placed from here on. A fold at the root recorded
        // as the addition of what it brought is the exception.
        if (!foldRecorded)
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
    // Nor does its addition stay recorded where it is named by its place: the
    // record would name the sibling once the copy is gone, as added at the
    // sender's clock, and a merge with a peer that never saw the sender's
    // edit would take all the sibling holds for this side's, removals that
    // peer made in it undone.
    const auto copy = added.createCopy();
    const auto copyKey = identityKeysFor (added).empty() ? elementKey (tree, added) : juce::String();
    {
        const auto recording = std::exchange (recordingAs, std::nullopt);
        added.getParent().removeChild (added, nullptr);
        recordingAs = recording;

        if (recording.has_value() && copyKey.isNotEmpty())
            history.forgetAddition (copyKey, *recording);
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
juce::ValueTree ValueTreeSynchroniser::loneSiblingOf (const juce::ValueTree& added) const
{
    const auto parent = added.getParent();

    if (!childOrder || childOrder (parent).mode != ChildOrder::sorted)
        return {};

    juce::ValueTree sibling;

    for (const auto& child : parent)
    {
        if (child == added || child.getType() != added.getType())
            continue;

        if (sibling.isValid() || !identityKeysFor (child).empty())
            return {};

        sibling = child;
    }

    return sibling;
}

bool ValueTreeSynchroniser::recordFoldAtRoot (const TypedChange& asSent, const juce::ValueTree& sibling,
                                              const std::vector<juce::ValueTree>& childrenBefore, int addedChildren,
                                              std::uint64_t changes, const VectorClock& remoteClock,
                                              const juce::Uuid& sender)
{
    // The sender's map held nothing else at the root but what it added: one
    // child, which now holds one child more than before, the rest kept in
    // their order.
    if (!asSent.address.path.empty() || asSent.address.index.value_or (-1) != 0 || addedChildren != 1 ||
        tree.getNumChildren() != 1 || tree.getChild (0) != sibling ||
        sibling.getNumChildren() != (int)childrenBefore.size() + 1)
        return false;

    int brought = -1;

    for (int i = 0, kept = 0; i < sibling.getNumChildren(); ++i)
    {
        if (kept < (int)childrenBefore.size() && sibling.getChild (i) == childrenBefore[(size_t)kept])
        {
            ++kept;
            continue;
        }

        if (brought >= 0)
            return false;

        brought = i;
    }

    // The copy's removal, that child's addition at the end and its move to
    // its sorted place are all the fold may have changed; anything else (a
    // value taken, a child merged into one of ours) no record describes.
    if (brought < 0 || changes != (brought < sibling.getNumChildren() - 1 ? 3u : 2u))
        return false;

    // The root's children changed by one record at most: this side's addition
    // of the sibling to an empty root, before any fold; after the first fold
    // by none, the sibling's additions having become additions of what they
    // brought. A sender that knew of one of those additions held a sibling
    // already, and its own addition made a second one there.
    std::optional<size_t> creation;

    for (size_t r = 0; r < appliedChanges.size(); ++r)
    {
        const auto& record = appliedChanges[r];

        if (record.change.isPropertyChange() || !record.change.address.path.empty())
            continue;

        if (creation.has_value() || !record.appliedHere || record.change.type != TreeChangeType::childAdded ||
            record.change.address.index.value_or (-1) != 0 || !(record.asSent().address == record.change.address))
            return false;

        creation = r;
    }

    if (creation.has_value() != foldedRootAdditions.empty())
        return false;

    if (creation.has_value() && appliedChanges[*creation].clock.isKnownTo (remoteClock))
        return false;

    for (const auto& known : foldedRootAdditions)
        if (known.isKnownTo (remoteClock))
            return false;

    const auto intoSibling = [&asSent] (int index)
    {
        auto change = asSent;
        change.address.path = {0};
        change.address.index = index;
        return change;
    };

    if (creation.has_value())
    {
        // What the sibling came with: the children here before the fold that
        // no later record added. Only additions may have changed them since.
        auto initial = (int)childrenBefore.size();

        for (auto r = *creation + 1; r < appliedChanges.size(); ++r)
        {
            const auto& later = appliedChanges[r].change;

            if (later.isPropertyChange() || later.address.path != std::vector<int>{0})
                continue;

            if (later.type != TreeChangeType::childAdded)
                return false;

            initial -= appliedChanges[r].appliedHere ? 1 : 0;
        }

        if (initial < 0)
            return false;

        const auto created = appliedChanges[*creation];
        std::vector<AppliedChangeRecord> additions;

        for (int k = 0; k < initial; ++k)
            additions.push_back ({intoSibling (k), created.clock, created.author, std::nullopt, true});

        appliedChanges.erase (appliedChanges.begin() + (std::ptrdiff_t)*creation);
        appliedChanges.insert (appliedChanges.begin() + (std::ptrdiff_t)*creation, additions.begin(), additions.end());
        foldedRootAdditions.push_back (created.clock);
    }

    // As its author made it, the child stood first and alone in its parent.
    recordAppliedChange (intoSibling (brought), remoteClock, sender,
                         brought != 0 ? std::optional<TypedChange> (intoSibling (0)) : std::nullopt);
    foldedRootAdditions.push_back (remoteClock);

    while (appliedChanges.size() > maxAppliedChanges)
    {
        appliedChangesHorizon.mergeWith (appliedChanges.front().clock);
        appliedChanges.pop_front();
    }

    return true;
}

} // namespace vq_networking
