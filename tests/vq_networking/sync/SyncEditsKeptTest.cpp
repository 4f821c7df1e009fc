// Edits that must survive the way peers exchange them: each case with scripted
// peers whose messages the test delivers in the order that once lost an edit.

#include "SyncRoom.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace vq_networking;
using vq_test::between;
using vq_test::Envelope;
using vq_test::SyncRoom;

namespace
{
juce::ValueTree newPad (int widgetId) { return juce::ValueTree ("PAD").setProperty ("widgetId", widgetId, nullptr); }

juce::ValueTree newGroup (int groupId) { return juce::ValueTree ("GROUP").setProperty ("groupId", groupId, nullptr); }

juce::ValueTree mapWithPads (int count)
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < count; ++i)
        map.appendChild (newPad (i), nullptr);

    return map;
}

juce::ValueTree send (const juce::String& target)
{
    return juce::ValueTree ("SEND").setProperty ("target", target, nullptr);
}

int countOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int count = 0;

    for (const auto& child : tree)
        count += child.hasType (type) ? 1 : 0;

    return count;
}

std::vector<int> widgetIds (const juce::ValueTree& tree)
{
    std::vector<int> ids;

    for (const auto& child : tree)
        if (child.hasProperty ("widgetId"))
            ids.push_back ((int)child["widgetId"]);

    return ids;
}

bool allIdentical (SyncRoom& room)
{
    for (int i = 1; i < room.size(); ++i)
        if (!identicalTrees (room[0].tree, room[i].tree))
            return false;

    return true;
}
// The owner names pad 0 "Kick", then "Snare": only the greater peer hears the
// first edit, and the merger takes the newer name in the owner's whole tree.
// Returns the owner's two edits, still on their way to the others.
std::pair<std::vector<Envelope>, std::vector<Envelope>>
ownerNamesThePadTwiceAndTheMergerTakesItWhole (SyncRoom& room, int owner, int merger, int greater)
{
    room[owner].tree.getChild (0).setProperty ("name", "Kick", nullptr);
    auto first = room.take();
    room.deliver (between (first, owner, greater).front());

    room[owner].tree.getChild (0).setProperty ("name", "Snare", nullptr);
    auto second = room.take();
    room[owner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    return {first, second};
}
} // namespace

//==============================================================================
TEST (SyncEditsKept, AnEditThatAWholeTreeAlreadyBroughtIsNotAppliedAgain)
{
    SyncRoom room (3, {}, mapWithPads (1));
    const int x = 0, y = 1, z = 2;

    room[y].tree.setProperty ("y", 1, nullptr);
    const auto fromY = room.take();
    room.deliver (between (fromY, y, x).front());

    // X's addition builds on Y's change, which Z has not seen: Z holds it.
    room[x].tree.appendChild (send ("a"), nullptr);
    const auto fromX = room.take();
    room.deliver (between (fromX, x, z).front());
    EXPECT_EQ (countOfType (room[z].tree, "SEND"), 0);

    // X's whole tree, with the same clock and the addition in it, then Y's change.
    room[x].sync->onPeerConnected (room[z].uuid(), {});
    ASSERT_TRUE (room.deliverAll());
    room.deliver (between (fromY, y, z).front());
    ASSERT_TRUE (room.deliverAll());

    EXPECT_EQ (countOfType (room[z].tree, "SEND"), 1);
    EXPECT_TRUE (identicalTrees (room[x].tree, room[z].tree));
}

TEST (SyncEditsKept, TheSameEditReceivedTwiceIsAppliedOnce)
{
    SyncRoom room (2, {}, mapWithPads (1));
    room[0].tree.appendChild (send ("a"), nullptr);
    room[0].tree.getChild (0).setProperty ("x", 1, nullptr);
    const auto sent = room.take();

    // In order, then all again; then once more with a concurrent edit of the receiver's.
    for (const auto& envelope : sent)
        room.deliver (envelope);

    room[1].tree.setProperty ("b", 1, nullptr);
    room.take();

    for (const auto& envelope : sent)
        room.deliver (envelope);

    EXPECT_EQ (countOfType (room[1].tree, "SEND"), 1);
    EXPECT_TRUE (room.take().empty());
}

TEST (SyncEditsKept, AGapInTheSendersOwnCountHoldsItsEditThenAsks)
{
    SyncRoom room (2, {}, mapWithPads (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    const auto first = room.take();
    room[0].tree.setProperty ("b", 2, nullptr);
    const auto second = room.take();

    // The first edit is lost on the way (or ignored): the second must not
    // make the receiver's clock cover it.
    room.deliver (second.front());
    EXPECT_FALSE (room[1].tree.hasProperty ("b"));
    EXPECT_EQ (room[1].sync->getClock().get (room[0].uuid()), 0);

    // The first one still arriving in time frees the second.
    room.deliver (first.front());
    EXPECT_EQ ((int)room[1].tree["a"], 1);
    EXPECT_EQ ((int)room[1].tree["b"], 2);
}

TEST (SyncEditsKept, AGapThatNeverFillsEndsInTheSendersTree)
{
    SyncRoom room (2, {}, mapWithPads (1));
    room[0].tree.appendChild (send ("kept"), nullptr);
    room.take();
    room[0].tree.setProperty ("b", 2, nullptr);
    room.deliver (room.take().front());

    room.clock->counter += ValueTreeSynchroniser::heldEditTimeoutMs;
    room[1].sync->runDigestTick();
    ASSERT_TRUE (room.deliverAll());

    EXPECT_EQ (countOfType (room[1].tree, "SEND"), 1);
    EXPECT_TRUE (allIdentical (room));
}

TEST (SyncEditsKept, ABystanderPlacesConcurrentRemovalsAndEditsByEachOther)
{
    struct Case
    {
        const char* name;
        std::function<void (SyncRoom&)> edits;
        std::vector<int> ids; // widgetIds left, in order
        int namedId;          // the pad that must carry "name", or -1
    };

    const std::vector<Case> cases = {
        {"both remove one pad",
         [] (SyncRoom& room)
         {
             room[0].tree.removeChild (1, nullptr);
             room[1].tree.removeChild (1, nullptr);
         },
         {0, 2, 3},
         -1},
        {"a name set beside a removal before it",
         [] (SyncRoom& room)
         {
             room[0].tree.removeChild (0, nullptr);
             room[1].tree.getChild (1).setProperty ("name", "Kick", nullptr);
         },
         {1, 2, 3},
         1},
        {"a removal beside an insertion before it",
         [] (SyncRoom& room)
         {
             room[0].tree.addChild (newPad (9), 0, nullptr);
             room[1].tree.removeChild (2, nullptr);
         },
         {9, 0, 1, 3},
         -1},
        {"a move beside an edit of the moved pad",
         [] (SyncRoom& room)
         {
             room[0].tree.moveChild (3, 0, nullptr);
             room[1].tree.getChild (3).setProperty ("name", "Kick", nullptr);
         },
         {3, 0, 1, 2},
         3},
        {"two insertions at one place",
         [] (SyncRoom& room)
         {
             room[0].tree.addChild (newPad (7), 2, nullptr);
             room[1].tree.addChild (newPad (8), 2, nullptr);
         },
         {0, 1, 8, 7, 2, 3}, // the greater author's first
         -1},
    };

    for (const auto& c : cases)
    {
        // Every order of delivery: each peer, the bystander included, ends alike.
        for (int order = 0; order < 6; ++order)
        {
            SyncRoom room (3, {}, mapWithPads (4));
            c.edits (room);
            auto sent = room.take();
            std::mt19937 random ((unsigned)order);
            std::shuffle (sent.begin(), sent.end(), random);

            for (const auto& envelope : sent)
                room.deliver (envelope);

            EXPECT_TRUE (room.queue.empty()) << c.name << " " << order;

            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ (widgetIds (room[i].tree), c.ids) << c.name << " " << order << " peer " << i;

                for (const auto& pad : room[i].tree)
                    EXPECT_EQ (pad.hasProperty ("name"), (int)pad["widgetId"] == c.namedId)
                        << c.name << " " << order << " peer " << i;
            }
        }
    }
}

TEST (SyncEditsKept, ARemovalBesideConcurrentEditsOfTheRootStaysRemoved)
{
    for (int order = 0; order < 12; ++order)
    {
        SyncRoom room (3, {}, mapWithPads (3));
        room[0].tree.setProperty ("connection", "USB", nullptr);
        room[1].tree.setProperty ("connection", "DAEMON", nullptr);
        room[2].tree.removeChild (1, nullptr);
        room[0].tree.getChild (2).setProperty ("name", "Snare", nullptr);

        auto sent = room.take();
        std::mt19937 random ((unsigned)order);
        std::shuffle (sent.begin(), sent.end(), random);

        for (const auto& envelope : sent)
            room.deliver (envelope);

        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle());

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0, 2})) << order << " peer " << i;
            EXPECT_EQ (room[i].tree["connection"].toString(), "DAEMON") << order << " peer " << i;
            EXPECT_EQ (room[i].tree.getChild (1)["name"].toString(), "Snare") << order << " peer " << i;
        }

        EXPECT_TRUE (room.allEqual()) << order;
    }
}

TEST (SyncEditsKept, AnAdditionWithTheKeyOfAPresentChildIsMergedIntoIt)
{
    SyncRoom room (2, {}, mapWithPads (1));
    room[0].tree.appendChild (newPad (5).setProperty ("a", 1, nullptr), nullptr);
    room[1].tree.appendChild (newPad (5).setProperty ("b", 2, nullptr), nullptr);
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle());

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0, 5})) << i;
        const auto pad = room[i].tree.getChild (1);
        EXPECT_EQ ((int)pad["a"], 1) << i;
        EXPECT_EQ ((int)pad["b"], 2) << i;
    }

    EXPECT_TRUE (room.allEqual());
}

// A move that lost to a removal changed nothing here, but its sender's later
// edits count it in their indexes: a removal made after it still removes the
// pad its sender removed.
TEST (SyncEditsKept, AnEditAfterASupersededMoveOfItsSenderLandsOnItsPad)
{
    for (const auto moverIsGreater : {true, false})
    {
        SCOPED_TRACE (moverIsGreater ? "the mover leads" : "the remover leads");
        SyncRoom room (2, {}, mapWithPads (4));
        const int mover = moverIsGreater ? 1 : 0, remover = 1 - mover;

        room[mover].tree.moveChild (3, 0, nullptr); // 3 0 1 2
        const auto moved = room.take();
        room[remover].tree.removeChild (3, nullptr); // 0 1 2
        const auto removedThree = room.take();

        room.deliver (between (moved, mover, remover).front());
        ASSERT_EQ (widgetIds (room[remover].tree), (std::vector<int>{0, 1, 2}));

        room[mover].tree.removeChild (2, nullptr); // pad 1
        const auto removedOne = room.take();
        room[remover].tree.removeChild (0, nullptr); // pad 0
        const auto removedZero = room.take();

        room.deliver (between (removedOne, mover, remover).front());
        EXPECT_EQ (widgetIds (room[remover].tree), (std::vector<int>{2}));

        room.deliver (between (removedThree, remover, mover).front());
        room.deliver (between (removedZero, remover, mover).front());
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (10));

        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{2})) << "peer " << i;
    }
}

// A bystander holds an insertion, then an edit of one peer and a removal of
// another, all made beside each other. The inserter's next edit knew the
// removal but not the edit: placed past the edit as that stands in the
// inserter's tree, it still lands on the pad its author chose.
TEST (SyncEditsKept, AnEditAfterChangesItsSenderSawInAnotherOrderLandsOnItsPad)
{
    // Peers by UUID: the inserter is less than the other editor, so a clash of
    // their values on one pad would go to the other editor.
    const int inserter = 0, editor = 1, remover = 2, bystander = 3;
    SyncRoom room (4, {}, mapWithPads (4)); // 0 1 2 3

    room[inserter].tree.addChild (newPad (9), 0, nullptr);
    const auto inserted = room.take(); // 9 0 1 2 3
    room[editor].tree.getChild (1).setProperty ("v", "editor", nullptr);
    const auto edited = room.take(); // pad 1
    room[remover].tree.removeChild (1, nullptr);
    const auto removed = room.take(); // pad 1 gone

    room.deliver (between (inserted, inserter, bystander).front());
    room.deliver (between (edited, editor, bystander).front());
    room.deliver (between (removed, remover, bystander).front());
    ASSERT_EQ (widgetIds (room[bystander].tree), (std::vector<int>{9, 0, 2, 3}));

    // The inserter sees the removal only, then sets the same property on pad 0.
    room.deliver (between (removed, remover, inserter).front());
    ASSERT_EQ (widgetIds (room[inserter].tree), (std::vector<int>{9, 0, 2, 3}));
    room[inserter].tree.getChild (1).setProperty ("v", "inserter", nullptr);
    const auto set = room.take();

    room.deliver (between (set, inserter, bystander).front());
    ASSERT_TRUE (room.deliverAll());
    EXPECT_EQ (room[bystander].tree.getChild (1)["v"].toString(), "inserter");

    for (const auto& batch : {inserted, edited, removed, set})
        for (const auto& envelope : batch)
            if (envelope.to != bystander && !(envelope.from == remover && envelope.to == inserter))
                room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{9, 0, 2, 3})) << "peer " << i;
        EXPECT_EQ (room[i].tree.getChild (1)["v"].toString(), "inserter") << "peer " << i;
    }
}

// A peer whose last copy of the common past is older than a name it took and
// then replaced merges a tree that still holds the name it took: the other
// side never changed it, so the newer name stays.
TEST (SyncEditsKept, ANameReplacedAfterTheOtherSideSawItStaysWhenTheirTreeIsMerged)
{
    // Peers by UUID: the merger, the namer, and the stale peer, which leads.
    const int merger = 0, namer = 1, stale = 2;
    SyncRoom room (3, {}, mapWithPads (2));

    room[namer].tree.getChild (0).setProperty ("name", "Kick", nullptr);
    const auto first = room.take();
    room.deliver (between (first, namer, merger).front());
    room.deliver (between (first, namer, stale).front());

    room[namer].tree.getChild (0).setProperty ("name", "Snare", nullptr);
    const auto second = room.take();
    room.deliver (between (second, namer, merger).front());

    // The stale peer edits beside the new name and hands its tree over.
    room[stale].tree.setProperty ("shared", 1, nullptr);
    const auto edit = room.take();
    room[stale].sync->handleSyncRequest (room[merger].uuid());
    const auto answer = room.take();
    ASSERT_EQ (answer.size(), 1u);
    ASSERT_TRUE (answer.front().isWholeTree());
    room.deliver (answer.front());
    EXPECT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Snare");

    for (const auto& batch : {second, edit})
        for (const auto& envelope : batch)
            if (envelope.to != merger)
                room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Snare") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

//==============================================================================
// A peer that learns a pad's addition and removal together, from a tree that
// already lacks the pad, must still know the pad was removed: a concurrent tree
// of a peer that saw only the addition, merged there, does not bring it back.
TEST (SyncEditsKept, APadAddedAndRemovedOutOfSightStaysRemovedWhenAStaleTreeIsMerged)
{
    // Peers by UUID: the adder, a relay, the stale peer and the merger (greatest).
    const int adder = 0, relay = 1, stale = 2, merger = 3;

    for (const auto mergerHearsTheAdder : {true, false})
    {
        SCOPED_TRACE (mergerHearsTheAdder ? "the adder's edits reach the merger late"
                                          : "the adder's edits never reach the merger");
        SyncRoom room (4, {}, mapWithPads (2));

        room[adder].tree.appendChild (newPad (100), nullptr);
        const auto added = room.take();
        room[adder].tree.removeChild (2, nullptr);
        const auto removed = room.take();

        // The relay hears both, the stale peer only the addition.
        room.deliver (between (added, adder, relay).front());
        room.deliver (between (removed, adder, relay).front());
        room.deliver (between (added, adder, stale).front());
        ASSERT_EQ (countOfType (room[stale].tree, "PAD"), 3);

        // The merger takes the relay's tree, which never held the pad.
        room[relay].sync->onPeerConnected (room[merger].uuid(), {});
        room.deliver (between (room.take(), relay, merger).front());
        ASSERT_EQ (countOfType (room[merger].tree, "PAD"), 2);

        if (mergerHearsTheAdder)
        {
            room.deliver (between (added, adder, merger).front());
            room.deliver (between (removed, adder, merger).front());
        }

        // The stale peer edits beside it all; its edit reaches the merger
        // first, then everything else in order.
        room[stale].tree.getChild (0).setProperty ("v", 1, nullptr);
        const auto edit = room.take();
        room.deliver (between (edit, stale, merger).front());
        ASSERT_TRUE (room.deliverAll());

        for (const auto& envelope : edit)
            if (envelope.to != merger)
                room.deliver (envelope);

        room.deliver (between (removed, adder, stale).front());
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (40));

        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0, 1})) << "peer " << i;
            EXPECT_EQ ((int)room[i].tree.getChild (0)["v"], 1) << "peer " << i;
        }
    }
}

// A peer that took a pad only through a stale whole tree holds it by that
// tree's clock, later than the pad's addition: merging the tree of a peer that
// saw the pad added and removed, it must not keep the pad as its own addition.
TEST (SyncEditsKept, APadTakenFromAStaleTreeStaysRemovedWhenATreeWithoutItIsMerged)
{
    struct Roles
    {
        int owner, stale, taker, other;
    };

    for (const auto roles : {Roles{0, 1, 3, 2}, Roles{0, 2, 1, 3}, Roles{0, 1, 2, 3}, Roles{3, 0, 2, 1}})
    {
        SCOPED_TRACE (juce::String (roles.owner) + juce::String (roles.stale) + juce::String (roles.taker) +
                      juce::String (roles.other));
        SyncRoom room (4, {}, mapWithPads (2));

        room[roles.owner].tree.appendChild (newPad (100), nullptr);
        const auto added = room.take();
        room[roles.owner].tree.removeChild (2, nullptr);
        const auto removed = room.take();
        room.deliver (between (added, roles.owner, roles.stale).front());
        room.deliver (between (added, roles.owner, roles.other).front());
        room.deliver (between (removed, roles.owner, roles.other).front());

        // The taker takes the stale tree whole; the other peer edits beside it.
        room[roles.stale].tree.setProperty ("a", 1, nullptr);
        const auto staleEdit = room.take();
        room[roles.stale].sync->handleSyncRequest (room[roles.taker].uuid());
        room.deliver (room.take().front());
        ASSERT_EQ (widgetIds (room[roles.taker].tree), (std::vector<int>{0, 1, 100}));

        room[roles.other].tree.setProperty ("b", 1, nullptr);
        const auto otherEdit = room.take();

        // The two trees meet, then everything else arrives.
        room[roles.other].sync->handleSyncRequest (room[roles.taker].uuid());
        room[roles.taker].sync->handleSyncRequest (room[roles.other].uuid());
        ASSERT_TRUE (room.deliverAll (100000));

        for (const auto& batch : {added, removed, staleEdit, otherEdit})
            for (const auto& envelope : batch)
                room.deliver (envelope);

        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (40));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0, 1})) << "peer " << i;
            EXPECT_EQ ((int)room[i].tree["a"], 1) << "peer " << i;
            EXPECT_EQ ((int)room[i].tree["b"], 1) << "peer " << i;
        }
    }
}

//==============================================================================
// A peer takes a pad's name only in a whole tree, whose clock is later than
// the edit that set it; the edit itself comes after. A relay that took the
// owner's next name only in the owner's tree hands it its tree: the merge sees
// that the relay knew the name taken here, and keeps the newer one.
TEST (SyncEditsKept, ANameTakenInAWholeTreeAndThenInItsEditGivesWayToTheOwnersNextName)
{
    // Peers by UUID: the owner, the source of the first tree, a relay, and the
    // taker, which leads.
    const int owner = 0, source = 1, relay = 2, taker = 3;
    SyncRoom room (4, {}, mapWithPads (1));

    room[owner].tree.getChild (0).setProperty ("name", "Kick", nullptr);
    const auto first = room.take();
    room.deliver (between (first, owner, source).front());

    // The source edits beside it and hands its tree to the taker; the owner's
    // edit comes after the tree that held it.
    room[source].tree.setProperty ("shared", 1, nullptr);
    const auto edit = room.take();
    room[source].sync->handleSyncRequest (room[taker].uuid());
    room.deliver (room.take().front());
    room.deliver (between (first, owner, taker).front());
    ASSERT_EQ (room[taker].tree.getChild (0)["name"].toString(), "Kick");

    // The relay takes the owner's next name in the owner's tree, and hands its
    // tree to the taker.
    room[owner].tree.getChild (0).setProperty ("name", "Snare", nullptr);
    const auto second = room.take();
    room[owner].sync->handleSyncRequest (room[relay].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[relay].tree.getChild (0)["name"].toString(), "Snare");
    room[relay].sync->handleSyncRequest (room[taker].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());

    for (const auto& envelope : first)
        if (envelope.to == relay)
            room.deliver (envelope);

    for (const auto& batch : {second, edit})
        for (const auto& envelope : batch)
            room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Snare") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

// The owner renames its pad while the greater peer holds pads that two other
// peers added out of the owner's sight: that peer gives the edit up for the
// owner's tree and takes the name in a third peer's tree, whose clock is later
// than the edit's. The name it holds is one the owner has seen, so the
// owner's next name, merged there, replaces it.
TEST (SyncEditsKept, ANameGivenUpForItsOwnersTreeAndTakenInAnotherGivesWayToTheOwnersNextName)
{
    // Peers by UUID: the owner, a third peer, and the merger, which leads.
    const int owner = 0, third = 1, merger = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    room[owner].tree.getChildWithProperty ("widgetId", 0).setProperty ("name", "Kick", nullptr);
    ASSERT_TRUE (room.deliverAll());

    // The third peer and the merger each add a pad before the owner's; only the
    // merger hears of both.
    room[third].tree.addChild (newPad (10), 0, nullptr);
    const auto thirdsPad = room.take();
    room.deliver (between (thirdsPad, third, merger).front());
    room[merger].tree.addChild (newPad (11), 0, nullptr);
    const auto mergersPad = room.take();

    // The third peer applies the owner's next name; the merger, past pads of
    // two peers the owner did not know of, asks for the owner's tree instead.
    room[owner].tree.getChildWithProperty ("widgetId", 0).setProperty ("name", "Snare", nullptr);
    const auto second = room.take();
    room.deliver (between (second, owner, third).front());
    room.deliver (between (second, owner, merger).front());
    const auto request = room.take();
    ASSERT_EQ (request.size(), 1u);
    ASSERT_TRUE (request.front().isRequest());
    ASSERT_EQ (room[merger].tree.getChildWithProperty ("widgetId", 0)["name"].toString(), "Kick");

    // The merger takes the name in a merge of the third peer's tree.
    room[third].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[merger].tree.getChildWithProperty ("widgetId", 0)["name"].toString(), "Snare");

    // The owner hears of the merger's pad, names its pad again, and answers.
    room.deliver (between (mergersPad, merger, third).front());
    room.deliver (between (mergersPad, merger, owner).front());
    room[owner].tree.getChildWithProperty ("widgetId", 0).setProperty ("name", "Clap", nullptr);
    room.deliver (request.front());

    // The merger merges the answer, and the third peer takes the merged tree
    // before the owner's edit, which it then holds already.
    const auto deliverNextOnLink = [&room] (int from, int to)
    {
        const auto next =
            std::find_if (room.queue.begin(), room.queue.end(),
                          [&] (const Envelope& envelope) { return envelope.from == from && envelope.to == to; });
        ASSERT_NE (next, room.queue.end()) << from << " -> " << to;
        const auto envelope = *next;
        room.queue.erase (next);
        room.deliver (envelope);
    };

    deliverNextOnLink (owner, merger);
    deliverNextOnLink (owner, merger);
    deliverNextOnLink (merger, third);
    ASSERT_TRUE (room.deliverAll());
    room.deliver (between (thirdsPad, third, owner).front());
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChildWithProperty ("widgetId", 0)["name"].toString(), "Clap") << "peer " << i;
        EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{11, 10, 0})) << "peer " << i;
    }
}

// A peer that never sent anything leaves while another removes a pad. Its
// tree lacks the removal; the removal stays recorded until it comes back, so
// that its tree, with an edit of its own, merges by element and the pad stays
// removed.
TEST (SyncEditsKept, ARemovalStaysRecordedForAPeerThatLeftBeforeItSentAnything)
{
    const int quiet = 0, witness = 1, remover = 2;
    SyncRoom room (3, {}, mapWithPads (2));

    const auto setLink = [&room] (int a, int b, bool up)
    {
        if (up)
        {
            room[a].connected.insert (b);
            room[b].connected.insert (a);
            room[a].sync->onPeerConnected (room[b].uuid(), {});
            room[b].sync->onPeerConnected (room[a].uuid(), {});
            return;
        }

        std::erase_if (room.queue,
                       [a, b] (const Envelope& envelope) {
                           return (envelope.from == a && envelope.to == b) || (envelope.from == b && envelope.to == a);
                       });
        room[a].connected.erase (b);
        room[b].connected.erase (a);
        room[a].sync->onPeerDisconnected (room[b].uuid());
        room[b].sync->onPeerDisconnected (room[a].uuid());
    };

    // The quiet peer goes before it ever sent anything; the pad is removed
    // while it is away, and digests go round between the other two.
    setLink (remover, quiet, false);
    setLink (witness, quiet, false);
    room[remover].tree.removeChild (1, nullptr);
    ASSERT_TRUE (room.settle (3));
    ASSERT_EQ (widgetIds (room[witness].tree), std::vector<int>{0});

    // Away, the quiet peer edits its copy, which still holds the pad.
    room[quiet].tree.setProperty ("shared", 1, nullptr);
    setLink (remover, quiet, true);
    setLink (witness, quiet, true);
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (40));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (widgetIds (room[i].tree), std::vector<int>{0}) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

// A pad taken in a merge of a third peer's tree carries that tree's clock, not
// its addition's. When its owner, which removed it since, hands its tree over,
// the merge here cannot tell an addition the owner never saw from a removal it
// made: the tree goes back to the owner, whose records tell, and the pad stays
// removed.
TEST (SyncEditsKept, APadTakenInAMergeGoesBackToItsOwnerToMergeWhenItsTreeLacksIt)
{
    // Peers by UUID: the merger, a third peer, and the owner.
    const int merger = 0, third = 1, owner = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    // The owner adds a pad, which only the third peer hears of; each of the
    // other two edits its copy.
    room[owner].tree.appendChild (newPad (5), nullptr);
    const auto addition = room.take();
    room.deliver (between (addition, owner, third).front());
    room[third].tree.setProperty ("third", 1, nullptr);
    room[merger].tree.setProperty ("merger", 1, nullptr);
    const auto edits = room.take();

    // The merger takes the pad in a merge of the third peer's tree.
    room[third].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (widgetIds (room[merger].tree), (std::vector<int>{0, 5}));

    // The owner removes the pad and hands its tree over, knowing nothing of the others.
    room[owner].tree.removeChild (1, nullptr);
    const auto removal = room.take();
    room[owner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());

    for (const auto& envelope : addition)
        if (envelope.to != third)
            room.deliver (envelope);

    for (const auto& batch : {edits, removal})
        for (const auto& envelope : batch)
            room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (widgetIds (room[i].tree), std::vector<int>{0}) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["third"], 1) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["merger"], 1) << "peer " << i;
    }
}

// A peer took the owner's last name in the owner's tree and never held the
// one before it; a greater peer's tree holds that one. The last value both
// are known to have seen is older than either, so the name looks changed on
// both sides here; the greater peer's records tell that its name is one the
// owner replaced, and the merge goes to it.
TEST (SyncEditsKept, ANameSkippedHereAndHeldInAGreaterPeersTreeGivesWayToTheOwnersLastName)
{
    // Peers by UUID: the merger, the greater peer, and the owner.
    const int merger = 0, greater = 1, owner = 2;
    SyncRoom room (3, {}, mapWithPads (1));
    room[owner].tree.getChild (0).setProperty ("name", "Kick", nullptr);
    ASSERT_TRUE (room.deliverAll());

    // Only the greater peer hears of "Snare"; the merger takes "Clap" in the
    // owner's tree, and the two edits after it.
    room[owner].tree.getChild (0).setProperty ("name", "Snare", nullptr);
    const auto snare = room.take();
    room.deliver (between (snare, owner, greater).front());
    room[owner].tree.getChild (0).setProperty ("name", "Clap", nullptr);
    const auto clap = room.take();
    room[owner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    room.deliver (between (snare, owner, merger).front());
    room.deliver (between (clap, owner, merger).front());
    ASSERT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Clap");

    // The greater peer edits beside it and hands its tree over.
    room[greater].tree.setProperty ("shared", 1, nullptr);
    const auto edit = room.take();
    room[greater].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());

    for (const auto& batch : {clap, edit})
        for (const auto& envelope : batch)
            if (envelope.to != merger)
                room.deliver (envelope);

    room.deliver (between (edit, greater, merger).front());
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Clap") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

// A peer holds the owner's newer name, taken whole from the owner and then in
// its edit; a greater peer that saw only the older one hands it its tree to
// merge. Nothing here
// tells whether that peer changed the name since: the greater peer's records
// do, and the merge goes to it, which keeps the newer name.
TEST (SyncEditsKept, AnOlderNameInAGreaterPeersTreeDoesNotReplaceTheNewerOneHere)
{
    // Peers by UUID: the merger, the owner, and the greater peer.
    const int merger = 0, owner = 1, greater = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    const auto [first, second] = ownerNamesThePadTwiceAndTheMergerTakesItWhole (room, owner, merger, greater);
    ASSERT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Snare");

    // The owner's two edits follow the tree, which already held them.
    room.deliver (between (first, owner, merger).front());
    room.deliver (between (second, owner, merger).front());

    // The greater peer edits beside the new name and hands its tree over.
    room[greater].tree.setProperty ("shared", 1, nullptr);
    const auto edit = room.take();
    room[greater].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());

    room.deliver (between (second, owner, greater).front());

    for (const auto& envelope : edit)
        room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Snare") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

// A peer holds the owner's newer name, taken in the owner's tree and then in
// its edit; a greater peer holds the older one, taken only in a third peer's
// tree. Neither can tell from its own records whether the other changed the
// name: the greater peer hands the merge back, and the newer name, whose
// change the greater peer never saw, stays.
TEST (SyncEditsKept, ANameSetByAChangeTheOtherSideNeverSawStaysWhenNeitherSideCanTell)
{
    // Peers by UUID: the merger, the owner, a source, and the greater peer.
    const int merger = 0, owner = 1, source = 2, greater = 3;
    SyncRoom room (4, {}, mapWithPads (1));

    room[owner].tree.getChild (0).setProperty ("name", "Kick", nullptr);
    const auto first = room.take();
    room.deliver (between (first, owner, source).front());

    // The greater peer takes the older name in the source's tree, and edits.
    room[source].tree.setProperty ("shared", 1, nullptr);
    const auto sourceEdit = room.take();
    room[source].sync->handleSyncRequest (room[greater].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[greater].tree.getChild (0)["name"].toString(), "Kick");
    room[greater].tree.setProperty ("other", 1, nullptr);
    const auto greaterEdit = room.take();

    // The merger takes the newer name in the owner's tree, then its edits.
    room[owner].tree.getChild (0).setProperty ("name", "Snare", nullptr);
    const auto second = room.take();
    room[owner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    room.deliver (between (first, owner, merger).front());
    room.deliver (between (second, owner, merger).front());
    ASSERT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Snare");

    // The greater peer's tree comes to the merger, and the two trade trees.
    room[greater].sync->handleSyncRequest (room[merger].uuid());
    ASSERT_TRUE (room.deliverAll());

    for (const auto& envelope : first)
        if (envelope.to == greater)
            room.deliver (envelope);

    for (const auto& envelope : second)
        if (envelope.to != merger)
            room.deliver (envelope);

    for (const auto& batch : {sourceEdit, greaterEdit})
        for (const auto& envelope : batch)
            room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Snare") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["other"], 1) << "peer " << i;
    }
}

// A peer takes a pad in a merge of a third peer's tree, then the pad's
// addition itself. When the owner's tree without the pad comes, the merge sees
// that the owner knew the addition and removed the pad since: it stays removed.
TEST (SyncEditsKept, APadTakenInAMergeAndThenInItsAdditionStaysRemovedByItsOwner)
{
    // Peers by UUID: the owner, the merger, a source.
    const int owner = 0, merger = 1, source = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    room[owner].tree.appendChild (newPad (100), nullptr);
    const auto added = room.take();
    room.deliver (between (added, owner, source).front());

    // The merger edits, then merges the source's tree, which holds the pad.
    room[merger].tree.setProperty ("m", 1, nullptr);
    const auto mergerEdit = room.take();
    room[source].tree.setProperty ("s", 1, nullptr);
    const auto sourceEdit = room.take();
    room[source].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (widgetIds (room[merger].tree), (std::vector<int>{0, 100}));
    const auto merged = room.take(); // the merged tree, on its way to the others

    // The addition itself comes after; the owner, which has seen nothing of
    // the others, removes the pad, and the merger asks for its tree.
    room.deliver (between (added, owner, merger).front());
    room[owner].tree.removeChild (1, nullptr);
    const auto removed = room.take();
    room.deliver (between (removed, owner, merger).front());
    const auto asked = room.take();
    ASSERT_EQ (asked.size(), 1u);
    ASSERT_TRUE (asked.front().isRequest());
    room.deliver (asked.front());
    const auto answer = room.take();
    ASSERT_EQ (answer.size(), 1u);
    room.deliver (answer.front());

    // Then everything in order, the merger's first tree before its second.
    const auto later = room.take();

    for (const auto& batch : {merged, later})
        for (const auto& envelope : batch)
            room.deliver (envelope);

    for (const auto& batch : {removed, mergerEdit, sourceEdit})
        for (const auto& envelope : batch)
            if (envelope.to != merger || envelope.from != owner)
                room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0})) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["m"], 1) << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["s"], 1) << "peer " << i;
    }
}

// A peer that handed a merge to a greater peer gets another tree that the
// greater peer sent before it saw this side's: no answer to the hand-over, so
// it is not merged as one, and the older name in it does not win by UUID.
TEST (SyncEditsKept, ATreeSentBeforeAHandedOverMergeWasSeenIsNoAnswerToIt)
{
    // Peers by UUID: the merger, the owner, and the greater peer.
    const int merger = 0, owner = 1, greater = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    const auto [first, second] = ownerNamesThePadTwiceAndTheMergerTakesItWhole (room, owner, merger, greater);
    ASSERT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Snare");

    // The greater peer edits, and two of its trees are on their way.
    room[greater].tree.setProperty ("shared", 1, nullptr);
    const auto edit = room.take();
    room[greater].sync->handleSyncRequest (room[merger].uuid());
    room[greater].sync->handleSyncRequest (room[merger].uuid());
    const auto trees = room.take();
    ASSERT_EQ (trees.size(), 2u);

    // The first hands the merge over; the second comes before the answer.
    room.deliver (trees[0]);
    room.deliver (trees[1]);
    EXPECT_EQ (room[merger].tree.getChild (0)["name"].toString(), "Snare");
    ASSERT_TRUE (room.deliverAll());

    room.deliver (between (first, owner, merger).front());

    for (const auto& batch : {second, edit})
        for (const auto& envelope : batch)
            room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getChild (0)["name"].toString(), "Snare") << "peer " << i;
        EXPECT_EQ ((int)room[i].tree["shared"], 1) << "peer " << i;
    }
}

// A peer stops and starts again from its saved tree, as a new peer with a
// UUID less than every other, and removes a pad before it hears from anyone.
// The others' records no longer reach back to the tree it started from, and
// asking it again brings nothing new: its records reach theirs, so it merges,
// and the pad stays removed. So too where it also sets a value another peer
// sets at once (it cannot tell which came last, nor can the other).
TEST (SyncEditsKept, APadRemovedByAPeerStartedAnewStaysRemovedWhenTheGreaterPeersMeetIt)
{
    for (const bool sameValueSetThere : {false, true})
    {
        SCOPED_TRACE (sameValueSetThere ? "a value set on both sides" : "edits apart");

        // The room's UUIDs by rank: the restarted peer's is the least of all.
        auto rank = std::make_shared<juce::uint8> (0x40);
        const auto ranked = [rank]
        {
            juce::uint8 bytes[16] = {};
            bytes[0] = *rank;
            *rank = (juce::uint8) (*rank + 0x20);
            return juce::Uuid (bytes);
        };

        const int restarted = 0, other = 1, greater = 2;
        SyncRoom room (3, {}, mapWithPads (3), ranked);

        // The room edits and settles, the others taking each edit in its
        // author's whole tree: their records reach no further back than those.
        for (const auto& [author, property] :
             std::vector<std::pair<int, const char*>>{{other, "shared"}, {restarted, "before"}, {greater, "greater"}})
        {
            room[author].tree.setProperty (property, 1, nullptr);
            room.take();

            for (int i = 0; i < room.size(); ++i)
                if (i != author)
                    room[author].sync->handleSyncRequest (room[i].uuid());

            ASSERT_TRUE (room.deliverAll());
        }

        ASSERT_TRUE (room.settle (4));
        ASSERT_TRUE (room.allEqual());

        *rank = 0x10;
        room.restart (restarted);
        room[restarted].tree.removeChild (1, nullptr);
        room[other].tree.setProperty ("shared", 2, nullptr);

        if (sameValueSetThere)
            room[restarted].tree.setProperty ("shared", 3, nullptr);

        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (40));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{0, 2})) << "peer " << i;
            EXPECT_EQ ((int)room[i].tree["before"], 1) << "peer " << i;
            EXPECT_EQ ((int)room[i].tree["greater"], 1) << "peer " << i;

            if (!sameValueSetThere)
            {
                EXPECT_EQ ((int)room[i].tree["shared"], 2) << "peer " << i;
            }
        }
    }
}

//==============================================================================
// Random concurrent edits among five scripted peers, delivered in random order
// (in order between any two): the copies agree, and every added pad that nobody
// removed is there, once.
TEST (SyncEditsKept, RandomConcurrentEditsAgreeAndKeepEveryAddition)
{
    // Another run of 40 seeds by hand: VQ_SYNC_RANDOM_FIRST_SEED.
    const auto firstSeed =
        getenv ("VQ_SYNC_RANDOM_FIRST_SEED") != nullptr ? (unsigned)atoi (getenv ("VQ_SYNC_RANDOM_FIRST_SEED")) : 1u;

    for (unsigned seed = firstSeed; seed < firstSeed + 40; ++seed)
    {
        SyncRoom room (5, {}, mapWithPads (4));
        std::mt19937 random (seed);
        const auto pick = [&random] (int n) { return (int)(random() % (unsigned)n); };

        std::set<int> added{0, 1, 2, 3}, removed;
        int nextId = 100;

        const auto steps = getenv ("VQ_SYNC_RANDOM_STEPS") != nullptr ? atoi (getenv ("VQ_SYNC_RANDOM_STEPS")) : 60;

        for (int step = 0; step < steps; ++step)
        {
            // Mostly edits and deliveries interleaved, so that edits cross.
            if (pick (3) == 0 || room.queue.empty())
            {
                auto& tree = room[pick (room.size())].tree;
                const auto n = tree.getNumChildren();

                switch (pick (5))
                {
                case 0:
                    tree.addChild (newPad (nextId), pick (n + 1), nullptr);
                    added.insert (nextId++);
                    break;

                case 1:
                    if (n > 1)
                    {
                        const auto index = pick (n);
                        removed.insert ((int)tree.getChild (index)["widgetId"]);
                        tree.removeChild (index, nullptr);
                    }
                    break;

                case 2:
                    if (n > 1)
                        tree.moveChild (pick (n), pick (n), nullptr);
                    break;

                case 3:
                    if (n > 0)
                        tree.getChild (pick (n)).setProperty ("v", pick (100), nullptr);
                    break;

                default:
                    tree.setProperty ("root", pick (100), nullptr);
                    break;
                }
            }
            else
            {
                const auto index = room.nextOnLinkOf ((size_t)pick ((int)room.queue.size()));

                const auto envelope = room.queue[index];
                room.queue.erase (room.queue.begin() + (long)index);
                room.deliver (envelope);
            }
        }

        ASSERT_TRUE (room.deliverAll()) << seed;
        ASSERT_TRUE (room.settle (40)) << seed;
        EXPECT_TRUE (room.allEqual()) << seed;

        int returned = 0;

        for (int i = 0; i < room.size(); ++i)
        {
            const auto ids = widgetIds (room[i].tree);
            const std::set<int> present (ids.begin(), ids.end());
            EXPECT_EQ (present.size(), ids.size()) << "a pad twice, seed " << seed << " peer " << i;

            for (auto id : added)
                if (removed.count (id) == 0)
                {
                    EXPECT_EQ (present.count (id), 1u) << "pad " << id << " lost, seed " << seed << " peer " << i;
                }

            for (auto id : removed)
                returned += (int)present.count (id);
        }

        EXPECT_EQ (returned, 0) << "removed pads back (counted on every peer), seed " << seed;

        if (getenv ("VQ_SYNC_RANDOM_REPORT") != nullptr)
            std::printf ("seed %u: %d removed pads back\n", seed, returned);
    }
}

//==============================================================================
namespace
{
ChildOrder sortedMap (const juce::ValueTree& parent)
{
    if (!parent.hasType ("MAP"))
        return {};

    return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
            { return (int)a["widgetId"] < (int)b["widgetId"]; }};
}

// The order of a map whose touch fields hold plug-in elements: the map's and
// each touch field's children by type, then by the given id.
ChildOrderFunction sortedByTypeThen (const char* idName)
{
    return [id = juce::Identifier (idName)] (const juce::ValueTree& parent) -> ChildOrder
    {
        if (!parent.hasType ("MAP") && !parent.hasType ("TOUCHFIELD"))
            return {};

        return {ChildOrder::sorted, [id] (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    if (a.getType() != b.getType())
                        return a.getType().toString() < b.getType().toString();

                    return (int)a[id] < (int)b[id];
                }};
    };
}
} // namespace

TEST (SyncEditsKept, ADamagedTreeKeepsNoTwoPeersFromAgreeing)
{
    // The damaged peer holds two pads of one identity.
    auto damaged = mapWithPads (3);
    damaged.appendChild (newPad (1).setProperty ("x", 1, nullptr), nullptr);
    damaged.appendChild (newPad (0), nullptr);
    ASSERT_FALSE (isMergeable (damaged, sortedMap));

    for (int damagedIndex = 0; damagedIndex < 3; ++damagedIndex)
    {
        SyncRoom room (3, sortedMap, mapWithPads (3));
        room[damagedIndex].tree.copyPropertiesAndChildrenFrom (damaged, nullptr);
        room.take();

        // Honest peers edit beside each other, and everyone asks everyone for
        // their trees until merges happen.
        for (int i = 0; i < 3; ++i)
            if (i != damagedIndex)
                room[i].tree.appendChild (newPad (10 + i), nullptr);

        ASSERT_TRUE (room.deliverAll());

        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (i != j)
                        room[i].sync->handleSyncRequest (room[j].uuid());

        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (40));

        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (isMergeable (room[i].tree, sortedMap)) << damagedIndex << " peer " << i;

        EXPECT_TRUE (room.allEqual()) << damagedIndex;

        for (int i = 0; i < 3; ++i)
            if (i != damagedIndex)
                for (int j = 0; j < 3; ++j)
                    if (j != damagedIndex)
                    {
                        EXPECT_TRUE (identicalTrees (room[i].tree, room[j].tree)) << damagedIndex;
                    }
    }
}

//==============================================================================
// Peers that each began the room's map alone each added its one TOUCHFIELD,
// without identity, with their own PLUGIN in it: whichever order their edits
// come in, every copy ends with one TOUCHFIELD holding every PLUGIN.
TEST (SyncEditsKept, MapsBegunAloneJoinInOneChildOfTheirKind)
{
    const auto sortedByTypeThenId = sortedByTypeThen ("widgetId");

    for (unsigned seed = 1; seed <= 8; ++seed)
    {
        SyncRoom room (3, sortedByTypeThenId);

        for (int i = 0; i < 3; ++i)
        {
            juce::ValueTree touchField ("TOUCHFIELD");
            room[i].tree.appendChild (touchField, nullptr);
            touchField.appendChild (juce::ValueTree ("PLUGIN").setProperty ("widgetId", 10 + i, nullptr), nullptr);
        }

        // The first edits cross in a random order, then the room settles.
        auto first = room.take();
        std::mt19937 random (seed);
        std::shuffle (first.begin(), first.end(), random);
        std::stable_sort (first.begin(), first.end(),
                          [] (const Envelope& a, const Envelope& b)
                          { return std::make_pair (a.from, a.to) < std::make_pair (b.from, b.to); });

        for (const auto& envelope : first)
            room.deliver (envelope);

        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (20));

        for (int i = 0; i < 3; ++i)
        {
            const auto& map = room[i].tree;
            ASSERT_EQ (map.getNumChildren(), 1) << "seed " << seed << " peer " << i;
            EXPECT_EQ (map.getChild (0).getNumChildren(), 3) << "seed " << seed << " peer " << i;
        }

        EXPECT_TRUE (room.allEqual()) << "seed " << seed;
    }
}

// An addition held back and later covered by a whole tree names its parent by
// child indexes as its author had them. A sibling put in before that parent
// since moved it: the path then reaches the sibling, which lacks the addition.
// That says nothing of a removal there, and a pad of the same identity that
// the sibling's owner adds later still comes in through a merge.
TEST (SyncEditsKept, AnAdditionCoveredWhileItsParentMovedRemovesNothingFromTheElementNowAtItsPath)
{
    // Peers by UUID: the author, the sibling's owner, and the merger.
    const int author = 0, siblingOwner = 1, merger = 2;
    juce::ValueTree initial ("MAP");
    initial.appendChild (newGroup (1), nullptr);
    SyncRoom room (3, {}, initial);

    // The author's first edit reaches the sibling's owner only; its pad
    // reaches both, and the merger holds it back behind the edit it lacks.
    room[author].tree.setProperty ("a", 1, nullptr);
    const auto firstEdit = room.take();
    room[author].tree.getChild (0).appendChild (newPad (7), nullptr);
    const auto authorPad = room.take();

    for (const auto& batch : {firstEdit, authorPad})
        room.deliver (between (batch, author, siblingOwner).front());

    room.deliver (between (authorPad, author, merger).front());
    EXPECT_EQ (room[merger].tree.getChild (0).getNumChildren(), 0);

    // A group put in first moves the author's group to index 1; the
    // merger takes the whole tree, which covers the held pad.
    room[siblingOwner].tree.addChild (newGroup (0), 0, nullptr);
    const auto siblingAdded = room.take();
    room[siblingOwner].sync->handleSyncRequest (room[merger].uuid());
    const auto whole = room.take();
    ASSERT_EQ (whole.size(), 1u);
    room.deliver (whole.front());
    ASSERT_EQ (room[merger].tree.getNumChildren(), 2);
    ASSERT_EQ (room[merger].tree.getChild (1).getNumChildren(), 1);
    const auto afterTaking = room.take();

    // The merger edits; the sibling's owner adds a pad of the same identity
    // to its own group, and its tree comes to the merger to be merged.
    room[merger].tree.setProperty ("m", 1, nullptr);
    const auto mergerEdit = room.take();
    room[siblingOwner].tree.getChild (0).appendChild (newPad (7), nullptr);
    const auto siblingPad = room.take();
    room[siblingOwner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    EXPECT_EQ (room[merger].tree.getChild (0).getNumChildren(), 1) << "the sibling's pad was dropped in the merge";

    for (const auto& batch : {firstEdit, authorPad, siblingAdded, afterTaking, mergerEdit, siblingPad})
        for (const auto& envelope : batch)
            if (envelope.to != merger || (envelope.from != author && envelope.from != siblingOwner))
                room.deliver (envelope);

    for (const auto& envelope : between (firstEdit, author, merger))
        room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        const auto& map = room[i].tree;
        ASSERT_EQ (map.getNumChildren(), 2) << "peer " << i;
        EXPECT_EQ (map.getChild (0).getNumChildren(), 1) << "peer " << i;
        EXPECT_EQ (map.getChild (1).getNumChildren(), 1) << "peer " << i;
        EXPECT_EQ ((int)map["a"], 1) << "peer " << i;
        EXPECT_EQ ((int)map["m"], 1) << "peer " << i;
    }
}

// An element taken in a whole tree together with what was added to it since,
// whose own addition arrives afterwards: the addition's clock dates the
// element only, not what it holds now. A merge with a tree that knows the
// addition and nothing after it keeps the children.
TEST (SyncEditsKept, AnElementsLateAdditionDoesNotMakeWhatItHoldsSinceLookRemovedThere)
{
    // Peers by UUID: the author, the stale one, and the merger.
    const int author = 0, stale = 1, merger = 2;
    SyncRoom room (3, {}, mapWithPads (1));

    room[author].tree.appendChild (newGroup (5), nullptr);
    const auto groupAdded = room.take();
    room.deliver (between (groupAdded, author, stale).front());
    room[author].tree.getChild (1).appendChild (newPad (9), nullptr);
    const auto padAdded = room.take();

    // The merger takes the author's whole tree, then the two additions.
    room[author].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[merger].tree.getChild (1).getNumChildren(), 1);

    for (const auto& batch : {groupAdded, padAdded})
        room.deliver (between (batch, author, merger).front());

    // Both edit; the stale one, which knows the group's addition only, hands
    // its tree to the merger.
    room[merger].tree.setProperty ("m", 1, nullptr);
    const auto mergerEdit = room.take();
    room[stale].tree.setProperty ("s", 1, nullptr);
    const auto staleEdit = room.take();
    room[stale].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());
    EXPECT_EQ (room[merger].tree.getChild (1).getNumChildren(), 1) << "the pad was dropped in the merge";

    for (const auto& batch : {padAdded, mergerEdit, staleEdit})
        for (const auto& envelope : batch)
            if (envelope.to != merger || envelope.from != author)
                room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        ASSERT_EQ (room[i].tree.getNumChildren(), 2) << "peer " << i;
        EXPECT_EQ (widgetIds (room[i].tree.getChild (1)), (std::vector<int>{9})) << "peer " << i;
    }
}

// An addition whose sender had not seen what the receiver took in a whole tree
// since: the receiver's records of placed changes do not reach back to what
// the sender knew, and a group put in before the sender's moved it. At the
// index path it was sent with stands another owner's group, holding a pad of
// the same identity. The addition must not be folded into that pad: the
// author's pad stays in the author's group on every peer, the author's own
// copy included once the receiver's tree comes back to it.
TEST (SyncEditsKept, AnAdditionBesideAWholeTreeTakenSinceIsNotFoldedIntoAnotherOwnersElement)
{
    // Peers by UUID: the author, the other owner, and the receiver.
    const int author = 0, otherOwner = 1, receiver = 2;
    juce::ValueTree initial ("MAP");
    initial.appendChild (newGroup (1), nullptr);
    SyncRoom room (3, {}, initial);

    // The receiver has not seen the author come in yet: what the other owner
    // sends it is known to every peer it knows of, so its records no longer
    // reach back to what the author knew.
    room[receiver].connected.erase (author);

    // The other owner puts its group, with its pad, before the author's; the
    // receiver takes that in the other owner's whole tree.
    juce::ValueTree otherGroup ("GROUP");
    otherGroup.setProperty ("groupId", 0, nullptr);
    otherGroup.appendChild (newPad (7), nullptr);
    room[otherOwner].tree.addChild (otherGroup, 0, nullptr);
    const auto otherAdded = room.take();
    room[otherOwner].sync->handleSyncRequest (room[receiver].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[receiver].tree.getNumChildren(), 2);
    room[otherOwner].tree.setProperty ("t", 1, nullptr);
    const auto otherEdit = room.take();
    room.deliver (between (otherEdit, otherOwner, receiver).front());

    // Meanwhile the author adds a pad of the same identity to its own group,
    // at index 0 as it has it.
    room[author].tree.getChild (0).appendChild (newPad (7), nullptr);
    const auto authorPad = room.take();
    room[receiver].connected.insert (author);
    room.deliver (between (authorPad, author, receiver).front());
    ASSERT_TRUE (room.deliverAll());

    const auto groupWithId = [] (const juce::ValueTree& map, int groupId)
    { return map.getChildWithProperty ("groupId", groupId); };

    EXPECT_EQ (groupWithId (room[receiver].tree, 1).getNumChildren(), 1)
        << "the author's pad was put in the other owner's group";

    // The receiver's tree reaches the author and the other owner before
    // anything else does: the author's pad then comes to no one as an edit.
    for (const auto peer : {author, otherOwner})
    {
        room[receiver].sync->handleSyncRequest (room[peer].uuid());
        room.deliver (room.take().back());
    }

    EXPECT_EQ (groupWithId (room[author].tree, 1).getNumChildren(), 1) << "the author lost its own pad";

    for (const auto& batch : {otherAdded, otherEdit, authorPad})
        for (const auto& envelope : batch)
            if (envelope.to != receiver)
                room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        const auto& map = room[i].tree;
        ASSERT_EQ (map.getNumChildren(), 2) << "peer " << i;
        EXPECT_EQ (widgetIds (groupWithId (map, 0)), (std::vector<int>{7})) << "peer " << i;
        EXPECT_EQ (widgetIds (groupWithId (map, 1)), (std::vector<int>{7})) << "peer " << i;
    }
}

// Two peers that each began the map alone put in one touch field each, which
// the receiver folds into its own: one without identity into its lone
// sibling, one with an id into its sibling of that id. The fold is no
// removal: the element stays, and so does what the receiver added in it.
// Recorded as one (without identity, under the place its own touch field
// takes once the added copy goes), it made the receiver's own element, added
// inside its touch field, look removed on the other side in the next merge:
// the receiver dropped it, and with it the kit it had put in, on every peer.
TEST (SyncEditsKept, AChildFoldedIntoItsSiblingKeepsWhatTheReceiverAddedInIt)
{
    const auto foldedSiblingOrder = sortedByTypeThen ("pluginId");

    for (const auto withId : {false, true})
    {
        SCOPED_TRACE (withId ? "touch fields with an id" : "touch fields without identity");

        // Peers by UUID: the merged one, the receiver, and the folded one,
        // whose touch field goes before the receiver's.
        const int merged = 0, receiver = 1, folded = 2;
        SyncRoom room (3, foldedSiblingOrder);

        const auto ownTouchField = [&room, withId] (int i)
        {
            juce::ValueTree touchField ("TOUCHFIELD");

            if (withId)
                touchField.setProperty ("fieldId", 1, nullptr);

            touchField.appendChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", i, nullptr), nullptr);
            room[i].tree.appendChild (touchField, nullptr);
        };

        // The receiver puts in its touch field and element, then its kit.
        ownTouchField (receiver);

        for (int group = 0; group < 2; ++group)
            room[receiver].tree.getChild (0).getChild (0).appendChild (newGroup (group), nullptr);

        const auto receiverEdits = room.take();
        ownTouchField (folded);
        const auto foldedEdits = room.take();
        ownTouchField (merged);
        const auto mergedEdits = room.take();

        // The folded peer's touch field comes, then the merged peer's tree.
        room.deliver (between (foldedEdits, folded, receiver).front());
        ASSERT_EQ (room[receiver].tree.getNumChildren(), 1);
        ASSERT_EQ (room[receiver].tree.getChild (0).getNumChildren(), 2);
        room[merged].sync->handleSyncRequest (room[receiver].uuid());
        room.deliver (room.take().front());

        const auto pluginOf = [] (const juce::ValueTree& map, int pluginId)
        { return map.getChildWithName ("TOUCHFIELD").getChildWithProperty ("pluginId", pluginId); };

        EXPECT_EQ (pluginOf (room[receiver].tree, receiver).getNumChildren(), 2)
            << "the receiver dropped its own element";

        for (const auto& batch : {receiverEdits, foldedEdits, mergedEdits})
            for (const auto& envelope : batch)
                if (envelope.to != receiver)
                    room.deliver (envelope);

        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (20));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            const auto& map = room[i].tree;
            ASSERT_EQ (map.getNumChildren(), 1) << "peer " << i;
            EXPECT_EQ (map.getChild (0).getNumChildren(), 3) << "peer " << i;
            EXPECT_EQ (pluginOf (map, receiver).getNumChildren(), 2) << "peer " << i;
        }
    }
}

// An addition that comes after a whole tree already brought it names its
// parent by child indexes as its author had them. A sibling put in before that
// parent since moved it: the path now reaches the sibling, which holds a child
// of the same identity, its owner's own. That child's record must not take the
// addition's clock: dated so, it looked known to the author, and the merge of
// the author's tree, which never held it, dropped it as removed there.
TEST (SyncEditsKept, AnAdditionCoveredWhileItsParentMovedDoesNotDateTheEqualChildNowAtItsPath)
{
    // Peers by UUID: the author, the sibling's owner, and the merger.
    const int author = 0, siblingOwner = 1, merger = 2;
    juce::ValueTree initial ("MAP");
    initial.appendChild (newGroup (1), nullptr);
    SyncRoom room (3, {}, initial);

    // The author adds a pad to its group; the sibling's owner hears of it.
    room[author].tree.getChild (0).appendChild (newPad (7), nullptr);
    const auto authorPad = room.take();
    room.deliver (between (authorPad, author, siblingOwner).front());

    // The sibling's owner puts its group in first, moving the author's to
    // index 1, then a pad of the same identity into it. The author hears of
    // the group only; the merger takes the owner's whole tree after each.
    room[siblingOwner].tree.addChild (newGroup (0), 0, nullptr);
    const auto siblingAdded = room.take();
    room.deliver (between (siblingAdded, siblingOwner, author).front());
    room[siblingOwner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    room[siblingOwner].tree.getChild (0).appendChild (newPad (7), nullptr);
    const auto siblingPad = room.take();
    room[siblingOwner].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_EQ (room[merger].tree.getNumChildren(), 2);
    ASSERT_EQ (room[merger].tree.getChild (0).getNumChildren(), 1);
    ASSERT_EQ (room[merger].tree.getChild (1).getNumChildren(), 1);
    const auto afterTaking = room.take();

    // The author's pad comes to the merger, covered, its path at the
    // sibling's group. Then the author edits again, and its tree, without the
    // sibling's pad, comes to the merger to be merged.
    room.deliver (between (authorPad, author, merger).front());
    room[author].tree.setProperty ("b", 1, nullptr);
    const auto authorEdit = room.take();
    room[author].sync->handleSyncRequest (room[merger].uuid());
    room.deliver (room.take().front());
    ASSERT_TRUE (room.deliverAll());

    const auto groupWithId = [] (const juce::ValueTree& map, int groupId)
    { return map.getChildWithProperty ("groupId", groupId); };

    EXPECT_EQ (widgetIds (groupWithId (room[merger].tree, 0)), (std::vector<int>{7}))
        << "the sibling's pad was dropped in the merge";

    for (const auto& batch : {siblingAdded, siblingPad, afterTaking, authorEdit})
        for (const auto& envelope : batch)
            if (envelope.to != merger && !(envelope.from == siblingOwner && envelope.to == author))
                room.deliver (envelope);

    for (const auto& envelope : between (siblingPad, siblingOwner, author))
        room.deliver (envelope);

    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room.settle (10));
    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        const auto& map = room[i].tree;
        ASSERT_EQ (map.getNumChildren(), 2) << "peer " << i;
        EXPECT_EQ (widgetIds (groupWithId (map, 0)), (std::vector<int>{7})) << "peer " << i;
        EXPECT_EQ (widgetIds (groupWithId (map, 1)), (std::vector<int>{7})) << "peer " << i;
        EXPECT_EQ ((int)map["b"], 1) << "peer " << i;
    }
}

//==============================================================================
namespace sync_edits_kept_sequences
{
// Pipelines run their children in the order they were put.
ChildOrder pipelinesAsSequences (const juce::ValueTree& parent)
{
    if (parent.hasType ("PIPELINE"))
        return {ChildOrder::sequence, {}};

    return {};
}

juce::ValueTree mapWithOnePipeline()
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);
    juce::ValueTree pipeline ("PIPELINE");
    pipeline.setProperty ("pipelineId", 1, nullptr);
    pipeline.appendChild (juce::ValueTree ("SOUND_SOURCE").setProperty ("sample", "kick", nullptr), nullptr);
    pipeline.appendChild (juce::ValueTree ("QUANTIZER").setProperty ("grid", 4, nullptr), nullptr);
    pipeline.appendChild (juce::ValueTree ("ACTION").setProperty ("note", 36, nullptr), nullptr);
    map.appendChild (pipeline, nullptr);
    return map;
}

std::vector<juce::String> childTypesOfPipeline (const juce::ValueTree& map)
{
    std::vector<juce::String> types;

    for (const auto& child : map.getChildWithProperty ("pipelineId", 1))
        types.push_back (child.getType().toString());

    return types;
}
} // namespace sync_edits_kept_sequences

// The least peer removes the action at the end of a pipeline. The middle peer
// learns it in that peer's whole tree, then merges the greatest peer's tree,
// which is stale (it never saw the removal) but holds an edit of its own. The
// action stays removed everywhere, whichever peer then merges which tree.
TEST (SyncEditsKept, AnActionRemovedFromAPipelineStaysRemovedWhenAStaleGreaterTreeIsMerged)
{
    using namespace sync_edits_kept_sequences;

    for (const bool middleHearsTheEditFirst : {false, true})
    {
        SCOPED_TRACE (middleHearsTheEditFirst ? "the removal itself first" : "the remover's tree only");

        const int least = 0, middle = 1, greatest = 2;
        SyncRoom room (3, pipelinesAsSequences, mapWithOnePipeline());

        // The least peer's pads reach the middle one in whole trees, more than
        // it keeps copies of: none is left of the state the greatest knows.
        std::vector<Envelope> steps;

        for (int step = 1; step <= 12; ++step)
        {
            room[least].tree.appendChild (newPad (step), nullptr);

            for (const auto& envelope : room.take())
                steps.push_back (envelope);

            room[least].sync->handleSyncRequest (room[middle].uuid());
            room.deliver (room.take().front());
        }

        auto pipeline = room[least].tree.getChildWithProperty ("pipelineId", 1);
        pipeline.removeChild (2, nullptr);
        const auto removal = room.take();

        room[greatest].tree.setProperty ("tempo", 120, nullptr);
        const auto greatestEdit = room.take();

        if (middleHearsTheEditFirst)
            room.deliver (between (removal, least, middle).front());

        room[least].sync->handleSyncRequest (room[middle].uuid());
        room.deliver (room.take().front());
        ASSERT_EQ (childTypesOfPipeline (room[middle].tree), (std::vector<juce::String>{"SOUND_SOURCE", "QUANTIZER"}));

        room[greatest].sync->handleSyncRequest (room[middle].uuid());
        room.deliver (room.take().front());
        EXPECT_EQ (childTypesOfPipeline (room[middle].tree), (std::vector<juce::String>{"SOUND_SOURCE", "QUANTIZER"}))
            << "the stale tree brought the action back";

        ASSERT_TRUE (room.deliverAll());

        for (const auto& batch : {steps, greatestEdit, removal})
            for (const auto& envelope : batch)
                if (!(middleHearsTheEditFirst && envelope.from == least && envelope.to == middle))
                    room.deliver (envelope);

        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (10));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
        {
            EXPECT_EQ (childTypesOfPipeline (room[i].tree), (std::vector<juce::String>{"SOUND_SOURCE", "QUANTIZER"}))
                << "peer " << i;
            EXPECT_EQ ((int)room[i].tree["tempo"], 120) << "peer " << i;
            EXPECT_EQ (widgetIds (room[i].tree), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
                << "peer " << i;
        }
    }
}
