#pragma once

#include "vq_networking/sync/ElementClocks.h"
#include "vq_networking/sync/VectorClock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vq_networking
{

/** The text that names one element of a tree by what it is, not where it
    stands: the element types and identity values from the root down, so that
    two copies of the tree name the same element alike whatever the order of
    their children. Children without identity keys are named by their place
    among the siblings of their type. Empty for the root. */
juce::String elementKey (const juce::ValueTree& root, const juce::ValueTree& node);

/** The key of child, standing (or having stood) at index among parent's
    children, where parent's key is parentKey. */
juce::String childElementKey (const juce::String& parentKey, const juce::ValueTree& parent,
                              const juce::ValueTree& child, int index);

/** The text that names a child without identity keys by what it holds: its
    parent's key, its type and a digest of its properties and subtree. Two
    equal children share it; a merge pairs such children only when equal. */
juce::String keylessContentKey (const juce::String& parentKey, const juce::ValueTree& child);

/** What one side of a merge changed since the two sides' common past, by
    element key: properties set or removed, elements added or removed (the
    latest of which), and parents whose child list changed. */
struct EditsSince
{
    std::set<juce::String> properties;     // element key, a newline, the property name
    std::map<juce::String, bool> presence; // element key: present after the latest change
    std::set<juce::String> children;       // keys of parents whose children came or went or moved
    std::set<juce::String> removed;        // element keys whose latest change here, seen or not, removed them

    /** Children without identity added or removed here, by what they held
        (keylessContentKey): present after the latest such change. Their
        places shift with every sibling put in before them; what they held
        does not. */
    std::map<juce::String, bool> keylessContent;

    /** The same for the changes the other side knows of: present after the
        latest of them. A child held here whose latest such change the other
        side knows added it was in a state the other side held: lacking it,
        the other side removed it. */
    std::map<juce::String, bool> keylessContentKnown;

    /** Keys of presence whose latest change here was recorded with what the
        child held (in keylessContent too): it tells which child it was. */
    std::set<juce::String> presenceByContent;

    /** Of the properties in properties: the value (nothing where it was
        removed) of the latest change to each recorded here that the other
        side knows of, where one is. It held that value once, so holding it
        still, it has not changed the property since. */
    std::map<juce::String, std::optional<juce::var>> knownValues;

    /** Element keys of presence whose latest change here came in a whole tree:
        its clock says when this side learnt it, not when it was made, so the
        other side may well know of it. */
    std::set<juce::String> presenceLearntWhole;

    /** The same for properties (element key, a newline, the property name). */
    std::set<juce::String> propertiesLearntWhole;

    /** This side's tree as it stood at a state the other side knew, where one
        is kept: what changed on both sides is told from what changed here only. */
    juce::ValueTree commonPast;

    bool changedProperty (const juce::String& key, const juce::Identifier& property) const
    {
        return properties.count (key + "\n" + property.toString()) > 0;
    }

    bool changedPresence (const juce::String& key) const { return presence.count (key) > 0; }

    /** The value the other side is known to have seen of a property changed
        here since, or null where no record says. */
    const std::optional<juce::var>* knownValue (const juce::String& key, const juce::Identifier& property) const
    {
        const auto found = knownValues.find (key + "\n" + property.toString());
        return found != knownValues.end() ? &found->second : nullptr;
    }

    /** Removed here, by this side or by a change it took: a copy that comes back
        in the other side's tree (one that held the element and missed the
        removal, merged into a third tree) does not bring it back. */
    bool removedHere (const juce::String& key) const
    {
        const auto found = presence.find (key);
        return found != presence.end() ? !found->second : removed.count (key) > 0;
    }

    bool addedHere (const juce::String& key) const
    {
        const auto found = presence.find (key);
        return found != presence.end() && found->second;
    }
};

/** A bounded record of the changes made to a tree, by element key and with the
    clock of what one must know to hold each, so that a merge with another copy
    can tell what changed on this side since the common past.

    Records go back to the horizon: every change not known to a clock that
    knows the horizon is recorded. Records every peer holds are pruned into it,
    and so are the oldest when too many are kept. */
class ChangeHistory
{
public:
    enum class Kind
    {
        property,
        presence,
        children
    };

    struct Record
    {
        Kind kind = Kind::property;
        juce::String key;
        juce::Identifier property;
        bool present = false; // for a property: held after the change
        VectorClock clock;
        juce::var value;           // a property's value after the change
        bool learntWhole = false;  // found by comparing a whole tree taken with the one before
        bool coarse = false;       // made taking a whole tree or merging one: its clock is the tree's, not the change's
        juce::String content = {}; // for the presence of a child without identity: its keylessContentKey
    };

    static constexpr size_t maxRecords = 4096;
    static constexpr size_t maxRemovedKeys = 1024;
    static constexpr size_t maxPrunedValues = 1024;

    /** Forgets every record: what the tree holds now is known to those who know clock. */
    void restart (const VectorClock& clock);

    /** After the tree became exactly a state a peer held at clock: the records
        stay, and a clock that knows that state needs none of them. */
    void noteWholeState (const VectorClock& clock);

    /** A change left unrecorded because every peer holds it. */
    void noteKnownToAll (const VectorClock& clock) { knownToAll.mergeWith (clock); }

    /** Whether every change a peer at clock may lack is recorded. */
    bool reaches (const VectorClock& clock) const;

    /** The recorded changes that clock does not know. */
    EditsSince unseenBy (const VectorClock& clock) const;

    /** Drops the oldest records while known is true of their clocks. */
    template <typename Known>
    void prune (Known&& known)
    {
        while (!records.empty() && known (records.front().clock))
            dropOldest();
    }

    void recordProperty (const juce::ValueTree& root, const juce::ValueTree& node, const juce::Identifier& property,
                         const VectorClock& clock);
    void recordChildAdded (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child,
                           const VectorClock& clock);
    void recordChildRemoved (const juce::ValueTree& root, const juce::ValueTree& parent, const juce::ValueTree& child,
                             int index, const VectorClock& clock);
    void recordChildrenMoved (const juce::ValueTree& root, const juce::ValueTree& parent, const VectorClock& clock);

    /** Takes back the latest record of an addition of the element at key made
        at clock, with the change of its parent's children recorded beside it:
        a received child folded into one already here was never added, and
        named by its place, the record would name the child that stands there. */
    void forgetAddition (const juce::String& key, const VectorClock& clock);

    /** An element this tree lacks although this peer knows it was added: it
        came and went in changes learnt only through a whole tree that already
        lacked it. Kept as removed, so a copy in a stale tree does not bring it
        back; an addition recorded later clears it. */
    void noteRemovedUnseen (const juce::String& key);

    /** The same for a child without identity, named by what it held
        (keylessContentKey): an addition of it that this peer knows of came
        and went unseen here. */
    void noteKeylessRemovedUnseen (const juce::String& content);

    /** A received edit already known here set property of the element at key
        to value (nothing: removed it) at clock. Where the latest record of that
        property here was learnt in a whole tree that knew the edit and holds
        that value, the edit is what made it: the record takes the edit's clock,
        so that a peer that knows the edit is known to have seen the value. */
    void noteExactClock (const juce::String& key, const juce::Identifier& property,
                         const std::optional<juce::var>& value, const VectorClock& clock);

    /** The same for an addition received again: where the latest record of
        the element at key says a whole tree brought it, and that tree knew
        the addition, the record takes the addition's clock. */
    void noteExactAddition (const juce::String& key, const VectorClock& clock);

    /** The same for a child without identity, by what it held
        (keylessContentKey). */
    void noteExactKeylessAddition (const juce::String& content, const VectorClock& clock);

    /** The clocks of the changes that added the elements and set the values
        the tree holds now, where the latest record of each has its change's
        own clock: what a receiver of the whole tree dates them by. Only
        elements named alike on every peer all the way down: a child without
        identity is named by its place among the children of its type, which
        on another peer may be another child's, unless it is the only one. */
    ElementClocks exactClocks (const juce::ValueTree& root) const;

    /** A whole tree taken here (merged, or put in place) came with its
        sender's clocks of when its elements and values were made: the records
        of those taken from it, dated by that tree's clock, take them. */
    void noteExactClocks (const ElementClocks& clocks, const juce::ValueTree& remote, const juce::ValueTree& local);

    /** The tree took a whole state known at after (a peer's tree, or one merged
        with it) while this side knew before: what came and went in between,
        this side never saw. */
    void noteLearntWhole (const VectorClock& before, const VectorClock& after);

    /** Whether a peer at clock knows some, not all, of the changes this side
        learnt only through a whole state: an element its tree holds and this
        side does not may be one that came and went unseen here. */
    bool learntUnseenPartOf (const VectorClock& clock) const;

    /** The same for the whole states learnt beyond what a peer at since knew. */
    bool learntUnseenPartOf (const VectorClock& clock, const VectorClock& since) const;

    static constexpr size_t maxWholeStatesLearnt = 16;

    /** While set, values and elements recorded are ones taken from another
        peer's whole tree in a merge: their clock is that tree's, not the
        edit's that made them, so they are flagged as learnt whole. */
    void setMergingWholeTree (bool merging) noexcept { mergingWholeTree = merging; }

    /** Records every difference between two versions of the tree as changes made at clock. */
    void recordDifferences (const juce::ValueTree& before, const juce::ValueTree& after, const VectorClock& clock);

    const std::deque<Record>& getRecords() const noexcept { return records; }

    /** How far back the records reach, for the diagnostics trace. */
    juce::String reachText() const;

    /** Where the diagnostics trace says whose records these are (null: none). */
    void setTraceOwner (const juce::Uuid& owner) { traceOwner = owner; }

private:
    // The latest presence record that names leaves the clock of the tree it
    // was learnt in for the addition's own, where that clock knows it.
    void makeLatestAdditionExact (const std::function<bool (const Record&)>& names, const VectorClock& clock,
                                  const juce::String& traceText);
    void add (Record record);
    Record* latestPresence (const juce::String& key);

    // The clocks clocks gives what node (at key) holds, where nothing of it
    // has a record here; false where something of it has neither.
    bool datesBelow (const juce::ValueTree& node, const juce::String& key, const ElementClocks& clocks,
                     std::vector<std::pair<juce::String, VectorClock>>& dates);

    // The values of node (at key, added at added) that its sender set after
    // it added node, as records of their own at the clocks it gave them.
    void dateValuesSetSince (const juce::ValueTree& node, const juce::String& key, const VectorClock& added,
                             const ElementClocks& clocks, std::vector<Record>& values) const;
    void keepRemovedKey (const juce::String& key);
    void dropOldest();
    void diff (const juce::ValueTree& before, const juce::ValueTree& after, const juce::String& key,
               const VectorClock& clock);

    std::deque<Record> records;
    juce::uint64 added = 0;
    bool comparingWholeTrees = false;
    bool mergingWholeTree = false;

    // Elements whose latest change here removed them, kept after their
    // records are pruned (the newest ones, by the count of their removal).
    std::map<juce::String, juce::uint64> removedKeys;
    std::deque<std::pair<juce::String, juce::uint64>> removedOrder;
    std::deque<std::pair<VectorClock, VectorClock>> wholeStatesLearnt; // before, after

    // The value of each property's latest pruned record, with its clock and
    // the count it was pruned at (the newest ones kept). Pruned because
    // every peer knew it, it is still the value a peer that knows no later
    // record here saw: a later change here is told from one there by it.
    struct PrunedValue
    {
        std::optional<juce::var> value;
        VectorClock clock;
        juce::uint64 count = 0;
    };

    std::map<juce::String, PrunedValue> prunedValues; // element key, a newline, the property name
    std::deque<std::pair<juce::String, juce::uint64>> prunedValueOrder;
    juce::uint64 pruned = 0;
    void keepPrunedValue (const Record& record);

    juce::Uuid traceOwner;
    void traceRecord (const char* what, const Record& record) const;

    VectorClock horizon;         // every change not known to it is recorded
    VectorClock sinceWholeState; // the same, counted from the last whole state taken
    VectorClock knownToAll;      // unrecorded changes, not yet counted in the two above

    const VectorClock& withKnownToAll (const VectorClock& clock, VectorClock& scratch) const;
};

} // namespace vq_networking
