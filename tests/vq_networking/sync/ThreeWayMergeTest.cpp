// The merge of two concurrent trees by what each side changed since their
// common past: a change made on one side only keeps that side's state, so
// removals stay removed and nothing either side added is lost; both sides of a
// merge reach the same tree.

#include "SyncRoom.h"

#include "vq_networking/sync/ChangeHistory.h"
#include "vq_networking/sync/TreeIdentity.h"
#include "vq_networking/sync/UnionMerge.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vq_networking;
using vq_test::SyncRoom;

namespace
{
// In a MAP the type name decides first and widgetId second, so the pads stand before the pipeline
// ("PAD" is less than "PIPELINE") and among themselves by number. A PIPELINE keeps its children as
// a sequence, where position carries meaning. A parent of another type gets a default-built
// ChildOrder.
ChildOrder sortedPads (const juce::ValueTree& parent)
{
    if (parent.hasType ("MAP"))
        return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    if (a.getType() != b.getType())
                        return a.getType().toString() < b.getType().toString();

                    // The ids are compared as numbers, so 10 comes after 9. A child without
                    // widgetId reads as 0 here.
                    return (int)a["widgetId"] < (int)b["widgetId"];
                }};

    if (parent.hasType ("PIPELINE"))
        return {ChildOrder::sequence, {}};

    return {};
}

// The starting x follows from the id (pad 2 has x 20), so a test can tell a value left alone from
// one it wrote.
juce::ValueTree pad (int id)
{
    juce::ValueTree p ("PAD");
    p.setProperty ("widgetId", id, nullptr).setProperty ("x", id * 10, nullptr);
    return p;
}

// Five children, already in the order sortedPads asks for: pads 0 to 3, then a pipeline holding a
// note and a send. Each call builds new nodes, so two calls give equal trees that share nothing.
juce::ValueTree commonPast()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < 4; ++i)
        map.appendChild (pad (i), nullptr);

    juce::ValueTree pipeline ("PIPELINE");
    pipeline.setProperty ("pipelineId", 1, nullptr);
    pipeline.appendChild (juce::ValueTree ("NOTE").setProperty ("note", 60, nullptr), nullptr);
    pipeline.appendChild (juce::ValueTree ("SEND").setProperty ("target", "a", nullptr), nullptr);
    map.appendChild (pipeline, nullptr);
    return map;
}

/** One side: its copy of the tree, and the history of what it changed, each
    change known to those who know the side's own count. */
struct Side : juce::ValueTree::Listener
{
    // A ValueTree is a handle to shared nodes, so tree and past each need their own deep copy;
    // otherwise an edit to tree would change the past as well. The listener is attached last, and
    // only edits made after construction are counted and recorded.
    explicit Side (const juce::ValueTree& base)
        : tree (base.createCopy())
        , past (base.createCopy())
    {
        tree.addListener (this);
    }

    ~Side() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        // The count goes up before the change is recorded, so the record carries a clock that
        // includes the change itself. A side that knows count 1 then knows the first change. The
        // other callbacks keep the same order.
        clock.increment (self);
        history.recordProperty (tree, node, property, clock);
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        clock.increment (self);
        history.recordChildAdded (tree, parent, child, clock);
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override
    {
        // The index is passed on because the child has already left its parent when this is
        // called, and its old place can no longer be read from the tree.
        clock.increment (self);
        history.recordChildRemoved (tree, parent, child, index, clock);
    }

    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override
    {
        // Only the parent is recorded, not which child moved from where to where.
        clock.increment (self);
        history.recordChildrenMoved (tree, parent, clock);
    }

    /** This side's tree with the other's merged in, as this side would merge it. */
    juce::ValueTree merged (const Side& other, bool otherWins) const
    {
        // The merge works on a copy, so this side stays as it was and a test can merge in both
        // directions from the same two states. A copy carries no listeners, so the merge adds
        // nothing to the history.
        auto result = tree.createCopy();
        // Only the changes that the other side's clock does not cover are given to the merge as
        // local edits; the common past goes with them, so that the other side's changes can be
        // told from values it merely still holds.
        auto edits = history.unseenBy (other.clock);
        edits.commonPast = past;

        UnionOptions options;
        // One answer for every path and property: the winner is fixed for the whole merge, which
        // lets a test run it with either side winning.
        options.preferRemoteValue = [otherWins] (const std::vector<int>&, const juce::Identifier&)
        { return otherWins; };
        options.childOrder = sortedPads;
        options.preferRemoteChildren = otherWins;
        // The options hold a pointer to the local variable, so edits must stay alive until the
        // merge returns.
        options.localEdits = &edits;

        // An empty path stands for the root, where the merge starts.
        std::vector<int> path;
        unionIntoAtPath (result, other.tree, options, path);
        return result;
    }

    // A default-built Uuid is random, so each side counts under its own key in the clocks.
    juce::Uuid self;
    // The listener follows tree; past stays as it was built.
    juce::ValueTree tree, past;
    VectorClock clock;
    ChangeHistory history;
};

// Returns a handle to the node inside the map, so setting a property on the result edits that map
// and reaches its listeners. With no match the result is an invalid tree, which the tests check
// with isValid.
juce::ValueTree child (const juce::ValueTree& map, int widgetId)
{
    // The hasProperty test matters for id 0: a missing property also casts to 0, so once pad 0 was
    // removed the pipeline would be returned in its place.
    for (const auto& c : map)
        if (c.hasProperty ("widgetId") && (int)c["widgetId"] == widgetId)
            return c;

    return {};
}

// One scenario: an edit for each side, and what must hold afterwards whichever side wins a
// conflict.
struct MergeCase
{
    const char* name;
    // Each runs on its side's live tree, so the edits pass through the listener and are recorded.
    // An empty function stands for a side that changed nothing.
    std::function<void (juce::ValueTree&)> local, remote;
    std::function<void (const juce::ValueTree&)> check; // on the merged tree, either side's
};
} // namespace

TEST (ThreeWayMerge, EachSideKeepsWhatOnlyItChangedAndBothReachOneTree)
{
    const std::vector<MergeCase> cases{
        {"removed there, untouched here: stays removed", [] (juce::ValueTree&) {},
         [] (juce::ValueTree& t) { t.removeChild (child (t, 1), nullptr); },
         [] (const juce::ValueTree& m) { EXPECT_FALSE (child (m, 1).isValid()); }},

        {"removed here, edited there: the removal stays",
         [] (juce::ValueTree& t) { t.removeChild (child (t, 2), nullptr); },
         [] (juce::ValueTree& t) { child (t, 2).setProperty ("x", 99, nullptr); },
         [] (const juce::ValueTree& m) { EXPECT_FALSE (child (m, 2).isValid()); }},

        {"added on both sides: both kept", [] (juce::ValueTree& t) { t.addChild (pad (9), 4, nullptr); },
         [] (juce::ValueTree& t) { t.addChild (pad (8), 4, nullptr); },
         [] (const juce::ValueTree& m)
         {
             EXPECT_TRUE (child (m, 8).isValid());
             EXPECT_TRUE (child (m, 9).isValid());
             // Five children in the common past and one added by each side make seven.
             EXPECT_EQ (m.getNumChildren(), 7);
         }},

        {"an added pad and a removed one beside each other",
         [] (juce::ValueTree& t) { t.addChild (pad (7), 0, nullptr); },
         [] (juce::ValueTree& t) { t.removeChild (child (t, 0), nullptr); },
         [] (const juce::ValueTree& m)
         {
             // The new pad takes index 0, right where the other side removes pad 0, so a merge
             // that paired children by position would mix the two up.
             EXPECT_TRUE (child (m, 7).isValid());
             EXPECT_FALSE (child (m, 0).isValid());
         }},

        {"different properties changed on each side: both kept",
         [] (juce::ValueTree& t) { child (t, 3).setProperty ("x", 1, nullptr); },
         [] (juce::ValueTree& t) { child (t, 2).setProperty ("x", 2, nullptr); },
         [] (const juce::ValueTree& m)
         {
             // In the common past pad 3 had x 30 and pad 2 had x 20, so each value here can only
             // come from its own side's edit.
             EXPECT_EQ ((int)child (m, 3)["x"], 1);
             EXPECT_EQ ((int)child (m, 2)["x"], 2);
         }},

        {"a property removed there, untouched here: stays removed", [] (juce::ValueTree&) {},
         [] (juce::ValueTree& t) { child (t, 1).removeProperty ("x", nullptr); },
         [] (const juce::ValueTree& m) { EXPECT_FALSE (child (m, 1).hasProperty ("x")); }},

        {"a property removed here, untouched there: stays removed",
         [] (juce::ValueTree& t) { t.removeProperty ("connection", nullptr); }, [] (juce::ValueTree&) {},
         [] (const juce::ValueTree& m) { EXPECT_FALSE (m.hasProperty ("connection")); }},

        {"a new property here: kept", [] (juce::ValueTree& t) { child (t, 0).setProperty ("y", 5, nullptr); },
         [] (juce::ValueTree&) {}, [] (const juce::ValueTree& m) { EXPECT_EQ ((int)child (m, 0)["y"], 5); }},

        {"a sequence changed there only: taken whole, whoever wins", [] (juce::ValueTree&) {},
         [] (juce::ValueTree& t)
         {
             // This handle refers to the node inside t, so the append below is seen by the
             // listener on the side's root.
             auto pipeline = t.getChildWithName ("PIPELINE");
             // The pipeline grows from two steps to three. The three must survive even when the
             // local side, which still has two, is the winner.
             pipeline.appendChild (juce::ValueTree ("SEND").setProperty ("target", "b", nullptr), nullptr);
         },
         [] (const juce::ValueTree& m) { EXPECT_EQ (m.getChildWithName ("PIPELINE").getNumChildren(), 3); }},
    };

    for (const auto& c : cases)
    {
        // Both winners are tried, since a change made on one side only must not depend on who
        // wins.
        for (const auto localWins : {false, true})
        {
            SCOPED_TRACE (juce::String (c.name) + (localWins ? ", local side wins" : ", remote side wins"));

            Side local (commonPast()), remote (commonPast());
            c.local (local.tree);
            c.remote (remote.tree);

            // The flag says whether the other side wins, so it is turned around between the two
            // calls. With localWins true the local side merges with false and the remote side with
            // true, and both name the same winner.
            const auto atLocal = local.merged (remote, !localWins);
            const auto atRemote = remote.merged (local, localWins);

            c.check (atLocal);
            // The case's check ran on one result only; identity carries it over to the other.
            EXPECT_TRUE (identicalTrees (atLocal, atRemote)) << atLocal.toXmlString() << "\n" << atRemote.toXmlString();
        }
    }
}

// A real conflict: x of pad 1 is 10 in the common past and both sides change it, so here the
// winner decides.
TEST (ThreeWayMerge, BothChangedOnePropertyTheWinnersValueOnBothSides)
{
    for (const auto localWins : {false, true})
    {
        Side local (commonPast()), remote (commonPast());
        child (local.tree, 1).setProperty ("x", 111, nullptr);
        child (remote.tree, 1).setProperty ("x", 222, nullptr);

        const auto atLocal = local.merged (remote, !localWins);
        const auto atRemote = remote.merged (local, localWins);

        EXPECT_EQ ((int)child (atLocal, 1)["x"], localWins ? 111 : 222);
        EXPECT_TRUE (identicalTrees (atLocal, atRemote));
    }
}

// A value the other side saw, whose record here was pruned once every peer
// held it, then changed here again: the other side still holding it did not
// change it, though the copy of the common past kept here is older than it.
TEST (ThreeWayMerge, AValueSeenThereAndPrunedHereIsNotTakenForAChangeThere)
{
    // The past kept here has x 10 for pad 1, and it stays at 10 through all that follows.
    Side local (commonPast());
    child (local.tree, 1).setProperty ("x", 111, nullptr);

    // The remote side starts from a tree that already holds 111, and takes over the local clock to
    // say that it has seen that change.
    Side remote (local.tree);
    remote.clock = local.clock;
    local.history.prune ([&remote] (const VectorClock& clock) { return clock.isKnownTo (remote.clock); });
    // The rest of the test means something only if the record of 111 is really gone.
    ASSERT_TRUE (local.history.getRecords().empty());

    // The only record left is the one for 333, which the remote clock does not cover.
    child (local.tree, 1).setProperty ("x", 333, nullptr);

    // The remote side would win a conflict, so 333 survives only if none is seen. Comparing its
    // 111 with the past's 10 alone would look like a change made there, and 111 would win.
    EXPECT_EQ ((int)child (local.merged (remote, true), 1)["x"], 333);
}

//==============================================================================
namespace
{
juce::ValueTree mapWithPads (int count)
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < count; ++i)
        map.appendChild (pad (i), nullptr);

    return map;
}

// Cuts the links between one peer and each of the others, in both directions; the others stay
// linked among themselves. The room's connected sets change first, then both ends are told.
void disconnect (SyncRoom& room, int away)
{
    for (int i = 0; i < room.size(); ++i)
    {
        if (i == away)
            continue;

        room[i].connected.erase (away);
        room[away].connected.erase (i);
        room[i].sync->onPeerDisconnected (room[away].uuid());
        room[away].sync->onPeerDisconnected (room[i].uuid());
    }
}

// The reverse of disconnect, link by link and in the same order: the sets first, then the notice
// to each end.
void reconnect (SyncRoom& room, int away)
{
    for (int i = 0; i < room.size(); ++i)
    {
        if (i == away)
            continue;

        room[i].connected.insert (away);
        room[away].connected.insert (i);
        room[i].sync->onPeerConnected (room[away].uuid(), {});
        room[away].sync->onPeerConnected (room[i].uuid(), {});
    }
}
} // namespace

// A peer away for a while (a partition, a pause) made edits of its own; the
// others removed a pad meanwhile. Its whole tree, merged when it comes back,
// brings back nothing that was removed, and its own edits stay.
TEST (ThreeWayMerge, APeerBackFromAwayNeitherLosesItsEditsNorBringsBackRemovals)
{
    // Each peer takes a turn at being away, so the result cannot hang on one peer's place in the
    // room.
    for (int away = 0; away < 3; ++away)
    {
        SCOPED_TRACE ("away: peer " + juce::String (away));
        SyncRoom room (3, sortedPads, mapWithPads (4));

        // Everyone first knows everyone's state.
        room[0].tree.setProperty ("connection", "DAEMON", nullptr);
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (2));

        disconnect (room, away);
        // The next peer round the ring, so never the one that is away: for away 2 this is 0.
        const auto here = (away + 1) % 3;

        room[here].tree.removeChild (child (room[here].tree, 1), nullptr);
        child (room[here].tree, 2).setProperty ("x", 5, nullptr);
        // Index 4 is the end of the four pads, where id 9 also belongs by sort order.
        room[away].tree.addChild (pad (9), 4, nullptr);
        child (room[away].tree, 3).setProperty ("x", 7, nullptr);
        // Pad 2 is edited on both sides of the gap, x there and y here, so both properties must
        // survive on one node.
        child (room[away].tree, 2).setProperty ("y", 8, nullptr);
        // Deliver while still apart, so the removal spreads among the connected peers before the
        // away one returns.
        ASSERT_TRUE (room.deliverAll());

        reconnect (room, away);
        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (40));

        EXPECT_TRUE (room.allEqual());

        // Equal trees alone would not be enough, since all peers could agree on a tree that lost
        // an edit; each expected value is checked on each peer.
        for (int i = 0; i < 3; ++i)
        {
            const auto& map = room[i].tree;
            EXPECT_FALSE (child (map, 1).isValid()) << "the removed pad is back on peer " << i;
            EXPECT_TRUE (child (map, 9).isValid()) << "the added pad is lost on peer " << i;
            EXPECT_EQ ((int)child (map, 3)["x"], 7) << i;
            EXPECT_EQ ((int)child (map, 2)["x"], 5) << i;
            EXPECT_EQ ((int)child (map, 2)["y"], 8) << i;
            EXPECT_EQ (map["connection"].toString(), "DAEMON") << i;
        }
    }
}
