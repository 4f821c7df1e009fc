/*
 * Keeps a bounded queue of changes to a tree, each filed under text that names the element and
 * stamped with a vector clock, and answers what a peer at a given clock has not seen. Edits arrive
 * one by one through the record methods or in bulk by comparing two whole trees; both paths end in
 * add, which drops the oldest record at the limit and folds its clock into the horizon. The
 * horizon clocks tell reaches whether the queue goes back far enough, so unseenBy is complete only
 * for a clock that reaches accepts. Changes learnt from a whole tree first carry that tree's
 * clock, and the noteExact methods later swap in the edit's own. Queue order matters throughout:
 * later records override earlier ones.
 */
#include "vq_networking/sync/ChangeHistory.h"

#include "vq_networking/IDs.h"
#include "vq_networking/sync/ElementKeyLookup.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/UnionMerge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vq_networking
{

namespace
{
    // Parsing a UUID and printing it again gives one spelling, so "ABCD..." and "abcd..." end up
    // in the same key. Other identity values are compared as the text they convert to.
    juce::String identityText (const juce::Identifier& key, const juce::var& value)
    {
        // UUIDs match whatever their spelling, as the merge pairs them.
        if (key == IDs::uuid || key == IDs::peerUuid)
            return juce::Uuid (value.toString()).toString();

        return value.toString();
    }

    // Climbs from node to root, then builds the key downwards, because each segment is appended to
    // its parent's key. The root itself gives an empty key; a node that is not under root gives
    // nothing, which lets the record methods skip it.
    std::optional<juce::String> keyUnder (const juce::ValueTree& root, const juce::ValueTree& node)
    {
        std::vector<juce::ValueTree> chain;

        for (auto at = node; at != root; at = at.getParent())
        {
            // Past the topmost element getParent returns an invalid tree: root was not met on the
            // way, so node stands outside it.
            if (!at.isValid())
                return std::nullopt;

            chain.push_back (at);
        }

        juce::String key;

        for (auto level = chain.rbegin(); level != chain.rend(); ++level)
        {
            const auto parent = level->getParent();
            key = childElementKey (key, parent, *level, parent.indexOf (*level));
        }

        return key;
    }

    // The arguments run the other way round from isKnownTo: the clock that does the knowing comes
    // first, the change asked about second.
    bool knows (const VectorClock& clock, const VectorClock& change) { return change.isKnownTo (clock); }
} // namespace

juce::String elementKey (const juce::ValueTree& root, const juce::ValueTree& node)
{
    // A node outside root yields the same empty text as root itself. Where the two must be told
    // apart, keyUnder is the one to call.
    return keyUnder (root, node).value_or (juce::String());
}

juce::String childElementKey (const juce::String& parentKey, const juce::ValueTree& parent,
                              const juce::ValueTree& child, int index)
{
    juce::String segment = "/" + child.getType().toString();
    const auto keys = identityKeysFor (child);

    // The first identity key names the element, so the order identityKeysFor returns them in is
    // part of the key format. Neither the index nor the siblings count here, so moving such an
    // element leaves its key alone.
    if (!keys.empty())
    {
        const auto& first = keys.front();
        segment << "[" << first.toString() << "=" << identityText (first, child[first]);

        // Elements of two peers may carry one id.
        if (first != IDs::peerUuid && child.hasProperty (IDs::peerUuid))
            segment << ",peerUuid=" << identityText (IDs::peerUuid, child[IDs::peerUuid]);

        segment << "]";
        return parentKey + segment;
    }

    // Counts the siblings of the same type before index. With children of types A, B, A, the child
    // at index 2 gets "/A#1".
    int place = 0;

    // A removed child may already be gone from parent, and its index may equal the number of
    // children left, hence the second bound. The siblings before index are the same before and
    // after the removal, so both give one key.
    for (int i = 0; i < index && i < parent.getNumChildren(); ++i)
    {
        const auto sibling = parent.getChild (i);

        if (sibling != child && sibling.getType() == child.getType())
            ++place;
    }

    return parentKey + segment + "#" + juce::String (place);
}

juce::String keylessContentKey (const juce::String& parentKey, const juce::ValueTree& child)
{
    // The digest is padded to 16 hex digits, so its part of the key has a fixed width. The "~"
    // keeps a name by content apart from a name by place, which uses "#".
    return parentKey + "/" + child.getType().toString() + "~" +
           juce::String::toHexString ((juce::int64)digestOf (child)).paddedLeft ('0', 16);
}

namespace
{
    // Empty text for a child with identity keys. Readers of the records use that emptiness to tell
    // whether a presence record is about a child without identity.
    juce::String contentIfKeyless (const juce::String& parentKey, const juce::ValueTree& child)
    {
        return identityKeysFor (child).empty() ? keylessContentKey (parentKey, child) : juce::String();
    }
} // namespace

//==============================================================================
void ChangeHistory::restart (const VectorClock& clock)
{
    // Both starting points become clock, since nothing older can be told any more. The counters
    // added and pruned run on: they only need to give fresh stamps, and the maps holding old
    // stamps are emptied here.
    knownToAll.clear();
    records.clear();
    removedKeys.clear();
    removedOrder.clear();
    wholeStatesLearnt.clear();
    prunedValues.clear();
    prunedValueOrder.clear();
    horizon = clock;
    sinceWholeState = clock;
}

void ChangeHistory::noteLearntWhole (const VectorClock& before, const VectorClock& after)
{
    // A state this side already knew in full brought nothing unseen, so it takes up none of the
    // few places in the list.
    if (knows (before, after))
        return;

    wholeStatesLearnt.emplace_back (before, after);

    while (wholeStatesLearnt.size() > maxWholeStatesLearnt)
        wholeStatesLearnt.pop_front();
}

bool ChangeHistory::learntUnseenPartOf (const VectorClock& clock) const { return learntUnseenPartOf (clock, {}); }

bool ChangeHistory::learntUnseenPartOf (const VectorClock& clock, const VectorClock& since) const
{
    for (const auto& [before, after] : wholeStatesLearnt)
    {
        // A peer that knows the whole of after missed nothing that this side skipped over. A since
        // that is not empty and knows after leaves this state out too, as it was not learnt beyond
        // since.
        if (knows (clock, after) || (!since.isEmpty() && knows (since, after)))
            continue;

        // Looks for a count that the peer knows, that the whole state covered and that this side
        // had not seen singly. With before at 3 and after at 7 for one peer, a clock at 5 gives
        // min(7, 5) = 5 > 3, so true; a clock at 2 gives 2 > 3, so false.
        for (const auto& [peer, count] : after.getEntries())
            if (std::min (count, clock.get (peer)) > before.get (peer))
                return true;
    }

    return false;
}

void ChangeHistory::noteWholeState (const VectorClock& clock)
{
    // The unrecorded changes go into the horizon before they are cleared, or reaches would vouch
    // for changes no record holds. The horizon is not moved to clock: the older records stay
    // usable for peers that know the old starting point but not this state.
    horizon.mergeWith (knownToAll);
    knownToAll.clear();
    sinceWholeState = clock;
}

const VectorClock& ChangeHistory::withKnownToAll (const VectorClock& clock, VectorClock& scratch) const
{
    // Without unrecorded changes the clock itself is returned and nothing is copied. Otherwise the
    // result refers to scratch, so scratch must outlive it and must not be reused while it is
    // still read.
    if (knownToAll.isEmpty())
        return clock;

    scratch = clock;
    scratch.mergeWith (knownToAll);
    return scratch;
}

bool ChangeHistory::reaches (const VectorClock& clock) const
{
    VectorClock scratch;
    // Knowing either starting point is enough, as the records cover what followed each. One
    // scratch serves both calls because the first comparison is finished before the second begins.
    return knows (clock, withKnownToAll (horizon, scratch)) || knows (clock, withKnownToAll (sinceWholeState, scratch));
}

EditsSince ChangeHistory::unseenBy (const VectorClock& clock) const
{
    EditsSince edits;

    // Not filtered by clock: a removal the peer knows of still has to keep an old copy from coming
    // back. The stamps stay behind, as only the keys matter to a merge.
    for (const auto& [key, count] : removedKeys)
        edits.removed.insert (key);

    // Goes from oldest to newest, so for each name the last unseen record decides the presence,
    // and the sets of flags are filled or erased to follow that same record.
    for (const auto& record : records)
    {
        if (knows (clock, record.clock))
            continue;

        switch (record.kind)
        {
        case Kind::property:
        {
            auto name = record.key + "\n" + record.property.toString();

            if (record.learntWhole)
                edits.propertiesLearntWhole.insert (name);
            else
                edits.propertiesLearntWhole.erase (name);

            edits.properties.insert (std::move (name));
            break;
        }

        case Kind::presence:
            if (record.content.isNotEmpty())
                edits.keylessContent[record.content] = record.present;

            // Such a record has no place to file under presence. Without this stop, its content
            // name would stand there as if it were an element key.
            if (record.key == record.content)
                break; // named by content alone (a whole tree compared with the one before)

            edits.presence[record.key] = record.present;

            if (record.content.isNotEmpty())
                edits.presenceByContent.insert (record.key);
            else
                edits.presenceByContent.erase (record.key);

            if (record.learntWhole)
                edits.presenceLearntWhole.insert (record.key);
            else
                edits.presenceLearntWhole.erase (record.key);

            break;

        case Kind::children:
            edits.children.insert (record.key);
            break;
        }
    }

    // A second pass, because it needs the finished set of unseen properties. If a title was set to
    // "a" at count 1 and "b" at count 2, a clock at 1 finds it changed by the first pass and gets
    // "a" as its known value here.
    for (const auto& record : records)
    {
        if (record.kind == Kind::presence && record.content.isNotEmpty() && knows (clock, record.clock))
            edits.keylessContentKnown[record.content] = record.present;

        if (record.kind != Kind::property || !knows (clock, record.clock))
            continue;

        auto name = record.key + "\n" + record.property.toString();

        if (edits.properties.count (name) > 0)
            edits.knownValues[std::move (name)] =
                record.present ? std::optional<juce::var> (record.value) : std::nullopt;
    }

    // A property changed since whose changes that clock knows were all pruned
    // (every peer held them): the latest of them tells what it saw. Without
    // it, only a copy of the common past could, and one kept from before that
    // change took an old value held there for a new one, and the UUID rule
    // put it over this side's later change.
    for (const auto& name : edits.properties)
    {
        if (edits.knownValues.count (name) > 0)
            continue;

        // A pruned value counts only if the clock knows the change that set it. Values found among
        // the records take precedence, being later than anything pruned.
        if (const auto found = prunedValues.find (name);
            found != prunedValues.end() && knows (clock, found->second.clock))
            edits.knownValues[name] = found->second.value;
    }

    return edits;
}

void ChangeHistory::add (Record record)
{
    // Makes room before the new record goes in, so the queue does not grow past maxRecords. Peers
    // that lack the dropped change are then no longer reached, as its clock joins the horizon.
    if (records.size() >= maxRecords)
        dropOldest();

    // The count does two jobs: it stamps removed keys, and diff compares it before and after a
    // recursion to see whether anything was recorded.
    ++added;
    // Both flags are set from the current mode, whatever the caller put in the record. A merge or
    // comparison must therefore have its mode switched on before it records anything.
    record.learntWhole = comparingWholeTrees || mergingWholeTree;
    record.coarse = comparingWholeTrees || mergingWholeTree;

    // An addition lifts the mark of an earlier removal, under the element key and under the
    // content name, since noteKeylessRemovedUnseen files its marks by content.
    if (record.kind == Kind::presence && record.present)
    {
        removedKeys.erase (record.key);

        if (record.content.isNotEmpty())
            removedKeys.erase (record.content);
    }
    else if (record.kind == Kind::presence)
    {
        keepRemovedKey (record.key);
    }

    if (record.kind == Kind::property && syncTraceOn() && !traceOwner.isNull())
        traceRecord ("record", record);
    else if (record.kind == Kind::presence && syncTraceOn() && !traceOwner.isNull())
        syncTrace (traceOwner, juce::String (record.present ? "record added " : "record removed ") + record.key +
                                   " at " + clockText (record.clock) + (record.coarse ? " coarse" : ""));

    records.push_back (std::move (record));
}

juce::String ChangeHistory::reachText() const
{
    return "records " + juce::String ((int)records.size()) + " horizon " + clockText (horizon) + " since whole state " +
           clockText (sinceWholeState) + " known to all " + clockText (knownToAll);
}

void ChangeHistory::traceRecord (const char* what, const Record& record) const
{
    syncTrace (traceOwner, juce::String (what) + " " + record.key + " " + record.property.toString() + "=" +
                               (record.present ? record.value.toString().quoted() : juce::String ("(none)")) + " at " +
                               clockText (record.clock) + (record.coarse ? " coarse" : "") +
                               (record.learntWhole ? " learntWhole" : ""));
}

void ChangeHistory::noteExactClock (const juce::String& key, const juce::Identifier& property,
                                    const std::optional<juce::var>& value, const VectorClock& clock)
{
    // Searches from the newest and stops at the first record of this property, whether or not it
    // can be dated: an older one no longer describes what the tree holds.
    for (auto record = records.rbegin(); record != records.rend(); ++record)
    {
        if (record->kind != Kind::property || record->property != property || record->key != key)
            continue;

        const auto sameValue =
            record->present == value.has_value() && (!value.has_value() || identicalValues (record->value, *value));

        // All three must hold. A coarse record at count 5 takes the clock of an edit at 3 if the
        // values match; an edit at 7 was not in that tree, and a different value came from another
        // edit.
        if (record->coarse && sameValue && knows (record->clock, clock))
        {
            record->clock = clock;
            record->learntWhole = record->coarse = false;

            if (syncTraceOn() && !traceOwner.isNull())
                traceRecord ("exact", *record);
        }

        return;
    }
}

void ChangeHistory::noteExactAddition (const juce::String& key, const VectorClock& clock)
{
    makeLatestAdditionExact ([&key] (const Record& record) { return record.key == key; }, clock, {});
}

void ChangeHistory::noteExactKeylessAddition (const juce::String& content, const VectorClock& clock)
{
    makeLatestAdditionExact ([&content] (const Record& record) { return record.content == content; }, clock,
                             syncTraceOn() ? "exact addition " + content + " at " + clockText (clock) : juce::String());
}

namespace
{
    // A child without identity is named by its place among the children of
    // its type, which on another peer may be another child's; unless it is
    // the only one of its type there.
    bool namedAlikeEverywhere (const juce::ValueTree& parent, const juce::ValueTree& child)
    {
        if (!identityKeysFor (child).empty())
            return true;

        for (const auto& sibling : parent)
            if (sibling != child && sibling.getType() == child.getType())
                return false;

        return true;
    }

    bool bytesBefore (const juce::String& a, const juce::String& b) noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }

    // Sorted by their bytes, keys below one element follow its own key at
    // once: every key that starts with a prefix sits in one run.
    std::vector<juce::String> sortedKeys (std::vector<juce::String> keys)
    {
        std::sort (keys.begin(), keys.end(), bytesBefore);
        // An element may have many records, each giving its key once; the search needs it only
        // once. Sorting first brings equal keys together, which unique relies on.
        keys.erase (std::unique (keys.begin(), keys.end(), ElementKeyEqual{}), keys.end());
        return keys;
    }

    // The nodes of a tree named by the wanted keys (sorted by sortedKeys),
    // where every element on the way down is named alike on every peer. Only
    // the branches that lead to a wanted key are walked: a whole tree sent
    // or taken has records of a few of its elements, not of all of them.
    ElementKeyMap<juce::ValueTree> identifiedNodes (const juce::ValueTree& root,
                                                    const std::vector<juce::String>& wanted)
    {
        // The root is entered under the empty key from the start, so records of its own properties
        // find a node without any walk.
        ElementKeyMap<juce::ValueTree> nodes{{{}, root}};

        // The first wanted key at or after key: key itself when wanted, one
        // below it when any is, else one that does not start with it.
        const auto firstWantedFrom = [&wanted] (const juce::String& key)
        { return std::lower_bound (wanted.begin(), wanted.end(), key, bytesBefore); };

        const std::function<void (const juce::ValueTree&, const juce::String&)> collect =
            [&] (const juce::ValueTree& parent, const juce::String& key)
        {
            for (int i = 0; i < parent.getNumChildren(); ++i)
            {
                const auto child = parent.getChild (i);

                if (!namedAlikeEverywhere (parent, child))
                    continue;

                const auto childKey = childElementKey (key, parent, child, i);
                const auto first = firstWantedFrom (childKey);

                // Goes down only if the next wanted key starts with this child's key. With
                // "/A#0/B#0" wanted, "/A#0" is walked through but not stored, and "/C#0" is passed
                // over with all it holds.
                if (first == wanted.end() ||
                    std::strncmp (first->toRawUTF8(), childKey.toRawUTF8(), childKey.getNumBytesAsUTF8()) != 0)
                    continue;

                if (ElementKeyEqual{}(*first, childKey))
                    nodes[childKey] = child;

                collect (child, childKey);
            }
        };

        if (!wanted.empty())
            collect (root, {});

        return nodes;
    }
} // namespace

ElementClocks ChangeHistory::exactClocks (const juce::ValueTree& root) const
{
    ElementClocks clocks;
    std::vector<juce::String> keys;

    for (const auto& record : records)
        if (record.kind != Kind::children && record.content.isEmpty())
            keys.push_back (record.key);

    const auto nodes = identifiedNodes (root, sortedKeys (std::move (keys)));

    // Replays the records in order, so the last one for each name decides. A value dated exactly
    // at 2 and then taken from a whole tree at 5 loses its entry, because its latest clock is only
    // the tree's.
    for (const auto& record : records)
    {
        if (record.kind == Kind::children || record.content.isNotEmpty() || nodes.count (record.key) == 0)
            continue;

        auto& entries = record.kind == Kind::presence ? clocks.additions : clocks.values;
        auto key = record.kind == Kind::presence ? record.key : record.key + "\n" + record.property.toString();

        if (record.present && !record.coarse)
            entries[std::move (key)] = record.clock;
        else
            entries.erase (key);
    }

    return clocks;
}

ChangeHistory::Record* ChangeHistory::latestPresence (const juce::String& key)
{
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->kind == Kind::presence && record->key == key)
            return &*record;

    return nullptr;
}

// Appends each element before what it holds. On false, dates may already contain part of the
// subtree, so the caller must throw it away.
bool ChangeHistory::datesBelow (const juce::ValueTree& node, const juce::String& key, const ElementClocks& clocks,
                                std::vector<std::pair<juce::String, VectorClock>>& dates)
{
    for (int i = 0; i < node.getNumChildren(); ++i)
    {
        const auto child = node.getChild (i);

        if (!namedAlikeEverywhere (node, child))
            return false;

        const auto childKey = childElementKey (key, node, child, i);

        // A child with a record of its own is dated by it, and so is what it holds.
        if (latestPresence (childKey) != nullptr)
            continue;

        const auto given = clocks.additions.find (childKey);

        if (given == clocks.additions.end())
            return false;

        dates.emplace_back (childKey, given->second);

        if (!datesBelow (child, childKey, clocks, dates))
            return false;
    }

    return true;
}

// Handles only values whose clock the element's addition does not know: for an element added at
// count 3, a value set at 5 gets a record and one set at 3 does not. The parameter added is a
// clock here and hides the member counter of that name.
void ChangeHistory::dateValuesSetSince (const juce::ValueTree& node, const juce::String& key, const VectorClock& added,
                                        const ElementClocks& clocks, std::vector<Record>& values) const
{
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto property = node.getPropertyName (i);
        const auto given = clocks.values.find (key + "\n" + property.toString());

        if (given == clocks.values.end() || knows (added, given->second))
            continue;

        // A property with a record of its own is left to it. A second record appended now would
        // count as the later change and override it.
        const auto recorded =
            std::any_of (records.begin(), records.end(),
                         [&] (const Record& record)
                         { return record.kind == Kind::property && record.property == property && record.key == key; });

        if (!recorded)
            values.push_back ({Kind::property, key, property, true, given->second, node[property]});
    }
}

void ChangeHistory::noteExactClocks (const ElementClocks& clocks, const juce::ValueTree& remote,
                                     const juce::ValueTree& local)
{
    std::vector<juce::String> keys;

    for (const auto& entry : clocks.additions)
        keys.push_back (entry.first);

    // Cuts at the last newline, the one before the property name, so a newline inside an identity
    // value stays with the key.
    for (const auto& entry : clocks.values)
        keys.push_back (entry.first.upToLastOccurrenceOf ("\n", false, false));

    const auto wanted = sortedKeys (std::move (keys));
    const auto nodes = identifiedNodes (remote, wanted);
    const auto localNodes = identifiedNodes (local, wanted);

    // Parents before what they hold: keys sort so.
    for (const auto& [key, clock] : clocks.additions)
    {
        const auto here = localNodes.find (key);

        if (here == localNodes.end() || nodes.count (key) == 0)
            continue;

        auto* record = latestPresence (key);

        if (record == nullptr || !record->present || !record->coarse || !knows (record->clock, clock))
            continue;

        // What came below the element in the tree has no record but the
        // element's: dated by the element's own addition, it would look known,
        // and then removed, to a peer that knows that addition and nothing
        // after it. Each takes the clock its sender gave it, or the element
        // keeps the tree's.
        // So is what was set in it after it came: a value its sender set
        // later takes that later clock, or it would look as old as the
        // element, and a peer that knows only the addition would seem to
        // have removed it.
        std::vector<std::pair<juce::String, VectorClock>> below;

        // One undated element below is enough to leave this record as it is, with the tree's
        // clock: a partly dated subtree would make the rest look older than this side can tell.
        if (!datesBelow (here->second, key, clocks, below))
            continue;

        std::vector<Record> values;
        dateValuesSetSince (here->second, key, clock, clocks, values);

        for (const auto& [childKey, childClock] : below)
            if (const auto child = localNodes.find (childKey); child != localNodes.end())
                dateValuesSetSince (child->second, childKey, childClock, clocks, values);

        // Changed before anything is added below: add may drop the oldest record, which can be
        // this very one, and the pointer would then dangle.
        record->clock = clock;
        record->learntWhole = record->coarse = false;

        if (syncTraceOn() && !traceOwner.isNull())
            syncTrace (traceOwner, "exact addition " + key + " at " + clockText (clock) + " as its sender dated it");

        for (auto& [childKey, childClock] : below)
            add ({Kind::presence, childKey, {}, true, std::move (childClock), {}});

        for (auto& value : values)
            add (std::move (value));
    }

    // Runs after the additions, so value records just made there, which add marks coarse during a
    // merge, can still be made exact. The value compared is the sender's, so a property whose
    // latest record here holds something else keeps its clock.
    for (const auto& [name, clock] : clocks.values)
    {
        const auto key = name.upToLastOccurrenceOf ("\n", false, false);
        const auto propertyName = name.fromLastOccurrenceOf ("\n", false, false);
        const auto node = nodes.find (key);

        if (propertyName.isEmpty() || node == nodes.end())
            continue;

        const juce::Identifier property (propertyName);

        if (!node->second.hasProperty (property))
            continue;

        noteExactClock (key, property, node->second[property], clock);
    }
}

// Stops at the latest presence record that names accepts. If that is a removal, or is already
// exact, nothing changes, and older additions are left alone as they have been superseded.
void ChangeHistory::makeLatestAdditionExact (const std::function<bool (const Record&)>& names, const VectorClock& clock,
                                             const juce::String& traceText)
{
    for (auto record = records.rbegin(); record != records.rend(); ++record)
    {
        if (record->kind != Kind::presence || !names (*record))
            continue;

        if (record->present && record->coarse && knows (record->clock, clock))
        {
            record->clock = clock;
            record->learntWhole = record->coarse = false;

            if (traceText.isNotEmpty() && syncTraceOn() && !traceOwner.isNull())
                syncTrace (traceOwner, traceText);
        }

        return;
    }
}

// Leaves only a mark, with no record and no clock, so it shows in the removed keys of unseenBy but
// not in its presence. The count goes up first to give the mark a stamp of its own.
void ChangeHistory::noteRemovedUnseen (const juce::String& key)
{
    ++added;
    keepRemovedKey (key);
}

void ChangeHistory::noteKeylessRemovedUnseen (const juce::String& content)
{
    ++added;
    keepRemovedKey (content);

    if (syncTraceOn() && !traceOwner.isNull())
        syncTrace (traceOwner, "removed unseen " + content);
}

// Expects the caller to have raised added, since the stamp tells repeated removals of one key
// apart. If a key was removed at 5, added again and removed at 9, the entry for 5 leaves the queue
// without erasing the mark, which now says 9.
void ChangeHistory::keepRemovedKey (const juce::String& key)
{
    removedKeys[key] = added;
    removedOrder.emplace_back (key, added);

    if (removedOrder.size() > maxRemovedKeys)
    {
        const auto& [oldest, count] = removedOrder.front();

        if (const auto found = removedKeys.find (oldest); found != removedKeys.end() && found->second == count)
            removedKeys.erase (found);

        removedOrder.pop_front();
    }
}

void ChangeHistory::keepPrunedValue (const Record& record)
{
    const auto name = record.key + "\n" + record.property.toString();
    // Overwrites the value of an earlier pruned record of the same property. The new stamp keeps
    // the older queue entry from erasing this value when its turn comes.
    prunedValues[name] = {record.present ? std::optional<juce::var> (record.value) : std::nullopt, record.clock,
                          ++pruned};
    prunedValueOrder.emplace_back (name, pruned);

    while (prunedValueOrder.size() > maxPrunedValues)
    {
        const auto& [oldest, count] = prunedValueOrder.front();

        if (const auto found = prunedValues.find (oldest); found != prunedValues.end() && found->second.count == count)
            prunedValues.erase (found);

        prunedValueOrder.pop_front();
    }
}

// Needs at least one record, which both callers make sure of. The property value is saved before
// the pop, and the clock goes into both starting points, so reaches stops accepting clocks that
// lack the dropped change.
void ChangeHistory::dropOldest()
{
    if (records.front().kind == Kind::property)
        keepPrunedValue (records.front());

    horizon.mergeWith (records.front().clock);
    sinceWholeState.mergeWith (records.front().clock);
    records.pop_front();
}

void ChangeHistory::recordProperty (const juce::ValueTree& root, const juce::ValueTree& node,
                                    const juce::Identifier& property, const VectorClock& clock)
{
    // Reads the value from the tree, so it must be called after the change. For a removed
    // property, present is false and the value is void.
    if (const auto key = keyUnder (root, node))
        add ({Kind::property, *key, property, node.hasProperty (property), clock, node[property]});
}

void ChangeHistory::recordChildAdded (const juce::ValueTree& root, const juce::ValueTree& parent,
                                      const juce::ValueTree& child, const VectorClock& clock)
{
    // The child must already stand in parent, as its index is looked up there. The presence record
    // comes first and the one for the parent's children right after it, the pairing forgetAddition
    // looks for.
    if (const auto parentKey = keyUnder (root, parent))
    {
        add ({Kind::presence,
              childElementKey (*parentKey, parent, child, parent.indexOf (child)),
              {},
              true,
              clock,
              {},
              false,
              false,
              contentIfKeyless (*parentKey, child)});
        add ({Kind::children, *parentKey, {}, false, clock, {}});
    }
}

void ChangeHistory::recordChildRemoved (const juce::ValueTree& root, const juce::ValueTree& parent,
                                        const juce::ValueTree& child, int index, const VectorClock& clock)
{
    // The index is the one the child had before it was taken out, since parent can no longer tell
    // it. The content name comes from child itself, which must still hold its properties and
    // subtree.
    if (const auto parentKey = keyUnder (root, parent))
    {
        add ({Kind::presence,
              childElementKey (*parentKey, parent, child, index),
              {},
              false,
              clock,
              {},
              false,
              false,
              contentIfKeyless (*parentKey, child)});
        add ({Kind::children, *parentKey, {}, false, clock, {}});
    }
}

void ChangeHistory::forgetAddition (const juce::String& key, const VectorClock& clock)
{
    for (auto record = records.rbegin(); record != records.rend(); ++record)
    {
        if (record->kind != Kind::presence || record->key != key)
            continue;

        // A later removal, or an addition at another clock, is not the one to take back, and what
        // lies behind it is older still, so the search ends.
        if (!record->present || !(record->clock == clock))
            return;

        // The base of a reverse iterator points one past its element, so one step back gives the
        // forward iterator to the same record.
        auto at = std::prev (record.base());

        if (const auto next = std::next (at);
            next != records.end() && next->kind == Kind::children && next->clock == clock)
            records.erase (next);

        records.erase (at);
        return;
    }
}

void ChangeHistory::recordChildrenMoved (const juce::ValueTree& root, const juce::ValueTree& parent,
                                         const VectorClock& clock)
{
    if (const auto parentKey = keyUnder (root, parent))
        add ({Kind::children, *parentKey, {}, false, clock, {}});
}

void ChangeHistory::recordDifferences (const juce::ValueTree& before, const juce::ValueTree& after,
                                       const VectorClock& clock)
{
    // Makes add flag all that diff records as learnt whole and coarse, and puts the old mode back
    // on leaving, even through an exception.
    const juce::ScopedValueSetter<bool> comparing (comparingWholeTrees, true);
    diff (before, after, {}, clock);
}

void ChangeHistory::diff (const juce::ValueTree& before, const juce::ValueTree& after, const juce::String& key,
                          const VectorClock& clock)
{
    for (int i = 0; i < after.getNumProperties(); ++i)
    {
        const auto name = after.getPropertyName (i);
        const auto* old = before.getPropertyPointer (name);

        // A null pointer means the property was absent before, which differs from one that held a
        // void value; both cases are recorded with the new value.
        if (old == nullptr || !identicalValues (*old, after[name]))
            add ({Kind::property, key, name, true, clock, after[name]});
    }

    for (int i = 0; i < before.getNumProperties(); ++i)
        if (!after.hasProperty (before.getPropertyName (i)))
            add ({Kind::property, key, before.getPropertyName (i), false, clock, {}});

    const auto keysOf = [&key] (const juce::ValueTree& parent)
    {
        std::vector<std::pair<juce::String, juce::ValueTree>> keyed;

        for (int i = 0; i < parent.getNumChildren(); ++i)
            keyed.emplace_back (childElementKey (key, parent, parent.getChild (i), i), parent.getChild (i));

        return keyed;
    };

    const auto old = keysOf (before);
    const auto now = keysOf (after);
    std::map<juce::String, juce::ValueTree> oldByKey (old.begin(), old.end());
    std::map<juce::String, juce::ValueTree> nowByKey (now.begin(), now.end());
    // Set by a different number of children or, in the loop below, by another key at the same
    // position. Swapping X and Y thus records a change of the parent's children but no addition or
    // removal.
    auto childrenChanged = old.size() != now.size();

    // Children without identity compared by place tell a child put in first
    // as a change of every one after it, and one put in where another was
    // taken out as a change of that one: where such children of a type came,
    // went or changed, what came and went is told by what they held, in
    // records named by it. (Digests are taken only there: a lone child
    // without identity can hold most of the tree.)
    std::set<juce::Identifier> keylessChanged;

    const auto noteIfKeyless = [&keylessChanged] (const juce::ValueTree& child)
    {
        if (identityKeysFor (child).empty())
            keylessChanged.insert (child.getType());
    };

    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto& [childKey, child] = now[i];
        const auto found = oldByKey.find (childKey);
        childrenChanged = childrenChanged || i >= old.size() || old[i].first != childKey;

        if (found == oldByKey.end())
        {
            add ({Kind::presence, childKey, {}, true, clock, {}});
            noteIfKeyless (child);
            continue;
        }

        // The count is compared instead of the size of records, which stays the same when a full
        // queue drops one record for each it takes.
        const auto recordsBefore = added;
        diff (found->second, child, childKey, clock);

        if (added != recordsBefore)
            noteIfKeyless (child);
    }

    for (const auto& [childKey, child] : old)
    {
        if (nowByKey.count (childKey) == 0)
        {
            add ({Kind::presence, childKey, {}, false, clock, {}});
            noteIfKeyless (child);
        }
    }

    const auto amongChanged = [&keylessChanged] (const juce::ValueTree& child)
    { return keylessChanged.count (child.getType()) > 0 && identityKeysFor (child).empty(); };

    // Each content counts -1 per child before and +1 per child after. If q is put in front of p,
    // place 0 looks changed and place 1 added, but p comes to -1 + 1 = 0 and q to +1, so only q is
    // recorded as added.
    std::map<juce::String, int> keylessCount;

    for (const auto& child : before)
        if (amongChanged (child))
            --keylessCount[keylessContentKey (key, child)];

    for (const auto& child : after)
        if (amongChanged (child))
            ++keylessCount[keylessContentKey (key, child)];

    for (const auto& [content, count] : keylessCount)
        if (count != 0)
            add ({Kind::presence, content, {}, count > 0, clock, {}, false, false, content});

    if (childrenChanged)
        add ({Kind::children, key, {}, false, clock, {}});
}

} // namespace vq_networking
