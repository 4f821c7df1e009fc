#include "vq_networking/sync/BoundedValueTreeReader.h"
#include "vq_networking/sync/ChangeConflicts.h"
#include "vq_networking/sync/ClockTable.h"
#include "vq_networking/sync/PortableNames.h"
#include "vq_networking/sync/ReceivedTrees.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"

#include <algorithm>
#include <map>
#include <optional>

namespace vq_networking
{

using namespace receiving;

using Ordering = VectorClock::Ordering;

namespace
{
    // Whether a change of children can renumber what the path of a received
    // change goes through, or the children it names itself: children changed
    // under another parent never move it, nor do children changed past the one
    // the path goes through, even where the earlier of those changes (slack of
    // them) have moved that child here.
    bool renumbersAlongPath (const TypedChange& children, const TypedChange& received, int slack)
    {
        const auto& own = children.address.path;
        const auto& path = received.address.path;

        if (own.size() > path.size() || !std::equal (own.begin(), own.end(), path.begin()))
            return false;

        if (own.size() == path.size())
            return !received.isPropertyChange();

        const auto& at = children.address;
        auto first = at.index.value_or (0);

        if (at.newIndex.has_value())
            first = std::min (first, *at.newIndex);

        return first <= path[own.size()] + slack;
    }

    // Whether an added child lands at one place whatever its index: its parent
    // keeps its children sorted (the applied addition is moved to its sorted
    // place) and no child there sorts equal to it. Then what other peers added,
    // removed or moved beside it cannot put it elsewhere on one peer than on
    // another; only a renumbering of the path to the parent can.
    bool landsAtSortedPlace (const juce::ValueTree& root, const ChildOrderFunction& childOrder,
                             const juce::MemoryBlock& change, const TypedChange& addition)
    {
        if (addition.type != TreeChangeType::childAdded || !childOrder)
            return false;

        const auto parent = nodeAtPath (root, addition.address.path);

        if (!parent.isValid())
            return false;

        const auto order = childOrder (parent);

        if (order.mode != ChildOrder::sorted || !order.comesBefore)
            return false;

        const auto header = readTreeChangeHeader (change.getData(), change.getSize());

        if (!header.has_value())
            return false;

        // Read as the applier reads it, so that it sorts as the child applied will.
        const auto* bytes = static_cast<const juce::uint8*> (change.getData());
        const auto child = withPortableNamesOnly (
            BoundedValueTreeReader().read (bytes + header->valueOffset, change.getSize() - header->valueOffset));

        if (!child.isValid())
            return false;

        for (const auto& sibling : parent)
            if (!order.comesBefore (child, sibling) && !order.comesBefore (sibling, child))
                return false;

        return true;
    }

    // The path of a node after a change of children applied here later:
    // false when that change removed the node or one above it.
    bool followPath (std::vector<int>& path, const TypedChange& later)
    {
        const auto& at = later.address.path;

        if (later.isPropertyChange() || at.size() >= path.size() || !std::equal (at.begin(), at.end(), path.begin()))
            return true;

        auto& k = path[at.size()];
        const auto i = later.address.index.value_or (0);

        switch (later.type)
        {
        case TreeChangeType::childAdded:
            k += k >= i ? 1 : 0;
            return true;

        case TreeChangeType::childRemoved:
            if (k == i)
                return false;

            k -= k > i ? 1 : 0;
            return true;

        case TreeChangeType::childMoved:
        {
            const auto j = later.address.newIndex.value_or (i);

            if (k == i)
                k = j;
            else
            {
                const auto withoutMoved = k > i ? k - 1 : k;
                k = withoutMoved >= j ? withoutMoved + 1 : withoutMoved;
            }

            return true;
        }

        case TreeChangeType::propertyChanged:
        case TreeChangeType::propertyRemoved:
        case TreeChangeType::fullSync:
        default:
            return true;
        }
    }

    /** Where the node a recorded change changed stands now (for an addition,
        the child it added), followed through the changes applied after it as
        they were applied here; empty once that node is gone. */
    std::optional<std::vector<int>>
    whereItStandsNow (const std::deque<ValueTreeSynchroniser::AppliedChangeRecord>& records, size_t index)
    {
        const auto& change = records[index].change;
        auto at = change.address.path;

        if (change.type == TreeChangeType::childAdded)
            at.push_back (change.address.index.value_or (0));

        for (auto later = index + 1; later < records.size(); ++later)
            if (records[later].appliedHere && !followPath (at, records[later].change))
                return std::nullopt;

        return at;
    }

    // Whether a change applied here that the sender had not seen bears on its
    // edit: one that changed the children of a node the edit's path goes
    // through, before the child it goes through (then the sender's indexes are
    // not this tree's), one that changed the children the edit changes
    // (unless the edit is an addition that lands at its sorted place), or one
    // of the same property of the same node (a conflict for the records to
    // settle). Each is followed to where it stands now through the changes
    // applied after it, as they were applied here; an addition by the child it
    // added. Where none bears on it, the edit names here what it named at its
    // sender, and nothing here supersedes it.
    bool unseenChangesBearOn (const std::deque<ValueTreeSynchroniser::AppliedChangeRecord>& records,
                              const std::vector<char>& knownToSender, const TypedChange& received, bool placedBySortKey)
    {
        const auto& path = received.address.path;
        const auto goesThrough = [&path] (const std::vector<int>& node)
        { return node.size() < path.size() && std::equal (node.begin(), node.end(), path.begin()); };

        for (size_t unseen = 0; unseen < records.size(); ++unseen)
        {
            if (knownToSender[unseen] != 0 || !records[unseen].appliedHere)
                continue;

            const auto& change = records[unseen].change;
            const auto added = change.type == TreeChangeType::childAdded;
            auto standing = whereItStandsNow (records, unseen);

            // Its node is gone since (or the child it added), and with it
            // what the change did.
            if (!standing.has_value())
                continue;

            auto& at = *standing;

            if (change.isPropertyChange())
            {
                if (received.isPropertyChange() && at == path && change.address.property == received.address.property)
                    return true;

                continue;
            }

            if (added)
            {
                const auto place = at.back();
                at.pop_back();

                // Added past the child the path goes through: the children
                // before it, and so its index, are the sender's.
                if (goesThrough (at) && place > path[at.size()])
                    continue;
            }

            if (goesThrough (at))
                return true;

            if (at == path && !received.isPropertyChange() && !placedBySortKey)
                return true;
        }

        return false;
    }

    // An edit below a parent that keeps its children sorted (a value set, a
    // child added inside one of them), past children that other peers added
    // there unseen by the sender (the start-up edits of instances loaded at
    // once, each inside its own element): the sender's children of that
    // parent are the ones here less those, in the same order, as both sort
    // them alike. Its index counts among those, whoever added the unseen ones.
    // Empty where anything else unseen by the sender changed children, where
    // it set a value of an element the path goes through or the same value,
    // or where that parent holds two children that sort equal (their order
    // may differ between peers); then only the sender's tree tells.
    std::optional<std::vector<int>>
    pathPastUnseenSortedAdditions (const juce::ValueTree& root, const ChildOrderFunction& childOrder,
                                   const std::deque<ValueTreeSynchroniser::AppliedChangeRecord>& records,
                                   const std::vector<char>& knownToSender, const TypedChange& received)
    {
        if (!childOrder || received.type == TreeChangeType::fullSync)
            return std::nullopt;

        const auto& path = received.address.path;
        const auto isPrefix = [] (const std::vector<int>& a, const std::vector<int>& b)
        { return a.size() <= b.size() && std::equal (a.begin(), a.end(), b.begin()); };

        // Each change unseen by the sender where it stands now: the node it
        // changed, and for an addition the child it added.
        struct Standing
        {
            const TypedChange* change;
            std::vector<int> at;
        };

        std::vector<Standing> unseen;
        std::optional<std::vector<int>> parentPath;

        for (size_t r = 0; r < records.size(); ++r)
        {
            const auto& change = records[r].change;

            // A child change the sender knew of that was not applied here
            // leaves its children otherwise than ours.
            if (!records[r].appliedHere)
            {
                if (change.isPropertyChange())
                    continue;

                return std::nullopt;
            }

            if (knownToSender[r] != 0)
                continue;

            if (!change.isPropertyChange() && change.type != TreeChangeType::childAdded)
                return std::nullopt;

            auto standing = whereItStandsNow (records, r);

            if (!standing.has_value())
            {
                if (change.isPropertyChange())
                    continue;

                return std::nullopt;
            }

            auto& at = *standing;

            // The sorted parent: where the first addition beside the path was made.
            if (!parentPath.has_value() && !change.isPropertyChange() && at.size() <= path.size() &&
                std::equal (at.begin(), at.end() - 1, path.begin()))
                parentPath.emplace (at.begin(), at.end() - 1);

            unseen.push_back ({&change, std::move (at)});
        }

        if (!parentPath.has_value())
            return std::nullopt;

        const auto depth = parentPath->size();
        const auto parent = nodeAtPath (root, *parentPath);

        if (!parent.isValid())
            return std::nullopt;

        const auto order = childOrder (parent);

        if (order.mode != ChildOrder::sorted || !order.comesBefore)
            return std::nullopt;

        for (int i = 1; i < parent.getNumChildren(); ++i)
            if (!order.comesBefore (parent.getChild (i - 1), parent.getChild (i)))
                return std::nullopt;

        // Additions to the sorted parent, and changes inside children of it
        // (told apart from the one the path goes through once it is placed);
        // any other change of children renumbers what the sender's path names.
        std::vector<int> unseenAdded;

        for (const auto& [change, at] : unseen)
        {
            if (change->isPropertyChange())
                continue;

            const auto added = at.size() == depth + 1 && isPrefix (*parentPath, at);

            if (added)
                unseenAdded.push_back (at.back());
            else if (at.size() <= depth + 1 || !isPrefix (*parentPath, at))
                return std::nullopt;
        }

        std::sort (unseenAdded.begin(), unseenAdded.end());

        if (std::adjacent_find (unseenAdded.begin(), unseenAdded.end()) != unseenAdded.end())
            return std::nullopt;

        auto senders = path[depth];
        std::optional<std::vector<int>> placed;

        for (int i = 0; i < parent.getNumChildren() && !placed.has_value(); ++i)
        {
            if (std::binary_search (unseenAdded.begin(), unseenAdded.end(), i))
                continue;

            if (senders-- == 0)
            {
                placed = path;
                (*placed)[depth] = i;
            }
        }

        if (!placed.has_value())
            return std::nullopt;

        for (const auto& [change, at] : unseen)
        {
            if (change->isPropertyChange())
            {
                // A value of an element the path goes through may be what
                // its parent sorts it by; the same value set unseen is a
                // conflict for the records to settle.
                if (isPrefix (at, *placed) &&
                    (at.size() < placed->size() || change->address.property == received.address.property))
                    return std::nullopt;

                continue;
            }

            // Inside the element the path goes through, its children may
            // differ from the sender's.
            if (at.size() > depth + 1 && at[depth] == (*placed)[depth])
                return std::nullopt;
        }

        return placed;
    }

} // namespace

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

    // The common case of a busy room: the changes the sender had not seen
    // were made elsewhere in the tree, or were additions beside its own to a
    // sorted parent. Its edit applies as it came; asked for as a whole tree
    // instead, every such edit of a burst cost a tree from its sender.
    if (!unseenChangesBearOn (appliedChanges, knownToSender, *change,
                              landsAtSortedPlace (tree, childOrder, message.change, *change)))
    {
        trace ("-> placed: nothing unseen by its sender bears on it");
        applyRemoteChange (message.change, message.clock, sender, false);
        return;
    }

    // Placed past children added, removed or moved by one peer the sender did
    // not know of, an edit lands where its author meant it. Past those of
    // several peers, index arithmetic can pick another element than the author
    // did; the sender's tree, merged by element, cannot.
    auto firstUnseen = appliedChanges.cbegin();

    while (firstUnseen != appliedChanges.cend() && isKnown (firstUnseen))
        ++firstUnseen;

    std::optional<juce::Uuid> renumberingAuthor;
    auto renumberedBySeveral = false;

    // Children changed under one parent, unseen by the sender, so far.
    std::map<std::vector<int>, int> changedUnder;

    for (auto record = firstUnseen; record != appliedChanges.cend() && !renumberedBySeveral; ++record)
    {
        if (record->change.isPropertyChange() || !record->appliedHere)
            continue;

        if (!renumbersAlongPath (record->change, *change, changedUnder[record->change.address.path]++))
            continue;

        renumberedBySeveral = renumberingAuthor.has_value() && *renumberingAuthor != record->author;
        renumberingAuthor = record->author;
    }

    if (renumberedBySeveral)
    {
        if (const auto placed =
                pathPastUnseenSortedAdditions (tree, childOrder, appliedChanges, knownToSender, *change))
        {
            auto address = change->address;
            address.path = *placed;

            if (const auto bytes = withAddress (message.change, address))
            {
                trace ("-> placed past children others added to a sorted parent");
                applyRemoteChange (*bytes, message.clock, sender, false, *change);
                return;
            }
        }
    }

    if (renumberedBySeveral && history.reaches (message.clock))
    {
        repairsWanted.insert (sender);
        // A tree already asked for holds the edit, having been sent after it.
        if (!awaitsAnswerFrom (sender))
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
        // A tree already asked for holds the edit, having been sent after it.
        if (!awaitsAnswerFrom (sender))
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

} // namespace vq_networking
