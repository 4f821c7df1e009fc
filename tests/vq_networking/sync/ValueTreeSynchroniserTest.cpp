#include "SyncRoom.h"

#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>
#include <malloc.h>

using namespace vq_networking;
using vq_test::between;
using vq_test::Envelope;
using vq_test::SyncRoom;

namespace
{
int countIf (const std::vector<Envelope>& envelopes, const std::function<bool (const Envelope&)>& test)
{
    return (int)std::count_if (envelopes.begin(), envelopes.end(), test);
}

juce::ValueTree mapWithChildren (int count)
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < count; ++i)
        map.appendChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", i, nullptr), nullptr);

    return map;
}

// Sorted "MAP" children by pluginId, as a small stand-in for a real order.
ChildOrder byPluginId (const juce::ValueTree& parent)
{
    if (!parent.hasType ("MAP"))
        return {};

    return {ChildOrder::sorted, [] (const juce::ValueTree& a, const juce::ValueTree& b)
            { return (int)a["pluginId"] < (int)b["pluginId"]; }};
}
} // namespace

TEST (ValueTreeSynchroniser, ALocalEditAloneCountsAndIsRecordedButNotSent)
{
    SyncRoom room (1);
    room[0].tree.setProperty ("a", 1, nullptr);

    EXPECT_EQ (room[0].sync->getClock().get (room[0].uuid()), 1);
    EXPECT_EQ (room[0].sync->getLocalChanges().size(), 1u);
    EXPECT_TRUE (room.queue.empty());

    for (int i = 0; i < 300; ++i)
        room[0].tree.setProperty ("a", i + 2, nullptr);

    EXPECT_EQ (room[0].sync->getLocalChanges().size(), ValueTreeSynchroniser::maxLocalChanges);
}

TEST (ValueTreeSynchroniser, ANewerEditIsAppliedAndNotEchoed)
{
    SyncRoom room (2, {}, mapWithChildren (2));
    room[0].tree.getChild (1).setProperty ("name", "Kick", nullptr);

    auto sent = room.take();
    ASSERT_EQ (sent.size(), 1u);
    room.deliver (sent[0]);

    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
    EXPECT_TRUE (room.queue.empty());
    EXPECT_EQ (room[1].sync->getClock().get (room[1].uuid()), 0);
    EXPECT_EQ (room[1].sync->getClock().get (room[0].uuid()), 1);

    // The same edit again is no news.
    room[0].tree.getChild (1).setProperty ("name", "Snare", nullptr);
    const auto second = room.take();
    room.deliver (second[0]);
    room.deliver (sent[0]);
    EXPECT_EQ (room[1].tree.getChild (1)["name"].toString(), "Snare");
}

TEST (ValueTreeSynchroniser, ConcurrentEditsOfDifferentPropertiesAreBothApplied)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.getChild (0).setProperty ("a", 1, nullptr);
    room[1].tree.getChild (0).setProperty ("b", 2, nullptr);

    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
    EXPECT_EQ ((int)room[0].tree.getChild (0)["b"], 2);
}

TEST (ValueTreeSynchroniser, ConcurrentEditsOfOnePropertyEndWithTheGreaterAuthorsValue)
{
    SyncRoom room (3, {}, mapWithChildren (1));

    for (int i = 0; i < 3; ++i)
        room[i].tree.setProperty ("x", i + 1, nullptr);

    const auto sent = room.take();

    // Each receiver settles the conflict alike, whatever it saw first, and
    // needs no whole tree for it.
    room.deliver (between (sent, 1, 2).front());
    EXPECT_EQ ((int)room[2].tree["x"], 3);
    room.deliver (between (sent, 2, 1).front());
    EXPECT_EQ ((int)room[1].tree["x"], 3);
    room.deliver (between (sent, 1, 0).front());
    EXPECT_EQ ((int)room[0].tree["x"], 2);
    EXPECT_TRUE (room.queue.empty());

    for (const auto& envelope : sent)
        room.deliver (envelope);

    EXPECT_TRUE (room.queue.empty());

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((int)room[i].tree["x"], 3) << i;

    ASSERT_TRUE (room.settle());
    EXPECT_TRUE (room.allEqual());
}

TEST (ValueTreeSynchroniser, AnEditBelowShiftedChildrenLandsOnItsChild)
{
    SyncRoom room (2, {}, mapWithChildren (3));
    room[0].tree.getChild (2).setProperty ("name", "x", nullptr);
    room[1].tree.addChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", 9, nullptr), 1, nullptr);

    const auto sent = room.take();
    room.deliver (between (sent, 0, 1).front());

    EXPECT_TRUE (room.take().empty());
    EXPECT_FALSE (room[1].tree.getChild (2).hasProperty ("name")); // not on the wrong child
    EXPECT_EQ (room[1].tree.getChild (3)["name"].toString(), "x");
    EXPECT_EQ (room[1].tree.getChild (3)["pluginId"].toString(), "2");

    room.deliver (between (sent, 1, 0).front());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
}

TEST (ValueTreeSynchroniser, AConcurrentEditForAnEmptiedTreeAsksForTheWholeTree)
{
    SyncRoom room (2);
    room[1].tree.setProperty ("a", 1, nullptr);
    room[1].tree.removeProperty ("a", nullptr);
    room[0].tree.setProperty ("x", 1, nullptr);

    const auto sent = room.take();
    room.deliver (between (sent, 0, 1).front());
    const auto answer = room.take();
    ASSERT_EQ (answer.size(), 1u);
    EXPECT_TRUE (answer[0].isRequest());
    EXPECT_FALSE (room[1].tree.hasProperty ("x"));
}

TEST (ValueTreeSynchroniser, WholeTreesBesideOurs)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    room[1].tree.setProperty ("b", 1, nullptr);
    room.take();

    // Concurrent and different, not an answer: ignored.
    room[0].sync->onPeerConnected (room[1].uuid(), {});
    const auto whole = room.take();
    ASSERT_EQ (whole.size(), 1u);
    room.deliver (whole[0]);
    EXPECT_FALSE (room[1].tree.hasProperty ("a"));
    EXPECT_TRUE (room.queue.empty());

    // Concurrent and equal: only the clocks merge.
    room[1].tree.setProperty ("a", 1, nullptr);
    room[0].tree.setProperty ("b", 1, nullptr);
    room.take();
    room[0].sync->onPeerConnected (room[1].uuid(), {});
    room.deliver (room.take()[0]);
    EXPECT_EQ (room[1].sync->getClock().get (room[0].uuid()), 2);
    EXPECT_TRUE (room.queue.empty());
}

TEST (ValueTreeSynchroniser, AnAnswerOlderThanOurTreeIsAnsweredWithOurs)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[1].tree.setProperty ("a", 1, nullptr);
    room.deliverAll();
    room[1].tree.setProperty ("a", 2, nullptr);
    room.take();

    room[1].sync->handleSyncMessage (*Envelope{0, 1,
                                               [&]
                                               {
                                                   room[0].sync->handleSyncRequest (room[1].uuid());
                                                   return room.take()[0].bytes;
                                               }()}
                                          .sync(),
                                     room[0].uuid());

    const auto answer = room.take();
    ASSERT_EQ (answer.size(), 1u);
    EXPECT_EQ (answer[0].to, 0);
    EXPECT_TRUE (answer[0].isWholeTree());
    EXPECT_FALSE (answer[0].sync()->isResponse);
}

// Where the records reach back to the common past, the merge keeps both sides'
// edits: a concurrent answer is merged at once. Where they no longer reach, the
// peer asks again fifteen times, in case the edits it misses are on their way.
// (The answering peer knows an edit of the other's: one that knows none but
// its own started anew, and gets the merge; see SyncEditsKept.)
TEST (ValueTreeSynchroniser, AConcurrentAnswerIsMergedAtOnceWhileTheRecordsReachElseTheSixteenth)
{
    for (const bool recordsReach : {true, false})
    {
        SCOPED_TRACE (recordsReach ? "records reach" : "records pruned");
        SyncRoom room (2, {}, mapWithChildren (1));
        room[1].tree.setProperty ("seen", 1, nullptr);
        ASSERT_TRUE (room.deliverAll());
        room[0].tree.setProperty ("a", 1, nullptr);

        if (!recordsReach)
            for (int i = 0; i <= (int)vq_networking::ChangeHistory::maxRecords; ++i)
                room[1].tree.setProperty ("n", i, nullptr);

        room[1].tree.setProperty ("b", 1, nullptr);
        room.take();

        room[0].sync->handleSyncRequest (room[1].uuid());
        const auto answer = room.take()[0];

        for (int i = 0; i < (recordsReach ? 0 : 15); ++i)
        {
            room.deliver (answer);
            const auto reaction = room.take();
            ASSERT_EQ (reaction.size(), 1u);
            EXPECT_TRUE (reaction[0].isRequest()) << i;
        }

        room.deliver (answer);
        const auto reaction = room.take();
        ASSERT_EQ (reaction.size(), 1u);
        EXPECT_TRUE (reaction[0].isWholeTree());

        // The greater of the two merges: here, or there with this tree.
        room.deliver (reaction[0]);
        room.deliverAll();

        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE (room[i].tree.hasProperty ("a") && room[i].tree.hasProperty ("b")) << i;
    }
}

TEST (ValueTreeSynchroniser, DigestsAskAtMostEveryTwoSeconds)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[1].tree.setProperty ("drift", 1, nullptr);
    room.take();
    room[1].sync->resetClock();

    const auto digestFrom0 = [&]
    {
        room[0].sync->runDigestTick();
        return room.take()[0];
    };

    // Equal clocks, different digests: one request at once, then one per 2000 ms.
    room.deliver (digestFrom0());
    EXPECT_EQ (countIf (room.take(), [] (const Envelope& e) { return e.isRequest(); }), 1);
    room.clock->counter += 1999;
    room.deliver (digestFrom0());
    EXPECT_TRUE (room.take().empty());
    room.clock->counter += 1;
    room.deliver (digestFrom0());
    EXPECT_EQ (countIf (room.take(), [] (const Envelope& e) { return e.isRequest(); }), 1);

    // Behind: the third digest in a row asks.
    room[0].tree.setProperty ("ahead", 1, nullptr);
    room.take();
    room.clock->counter += 5000;

    for (int i = 0; i < 2; ++i)
    {
        room.deliver (digestFrom0());
        EXPECT_TRUE (room.take().empty()) << i;
    }

    room.deliver (digestFrom0());
    EXPECT_EQ (countIf (room.take(), [] (const Envelope& e) { return e.isRequest(); }), 1);
}

// Two peers whose trees stay concurrent: only the greater asks for the other's
// tree (it is the one that merges); a peer behind asks whatever its rank.
TEST (ValueTreeSynchroniser, OfTwoConcurrentPeersTheGreaterAsksThroughDigests)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    room[1].tree.setProperty ("b", 1, nullptr);
    room.take();

    const auto requestsAfterThreeDigestsEach = [&]
    {
        std::vector<int> asked (2, 0);

        for (int tick = 0; tick < 3; ++tick)
        {
            room.clock->counter += 1000;
            room[0].sync->runDigestTick();
            room[1].sync->runDigestTick();

            for (const auto& envelope : room.take())
            {
                room.deliver (envelope);

                for (const auto& reaction : room.take())
                    if (reaction.isRequest())
                        ++asked[(size_t)reaction.from];
            }
        }

        return asked;
    };

    // Members are sorted by UUID: 1 is the greater.
    EXPECT_EQ (requestsAfterThreeDigestsEach(), (std::vector<int>{0, 1}));

    // Behind: the lesser asks too.
    room.clock->counter += 5000;
    room[1].tree.setProperty ("c", 1, nullptr);
    room[1].sync->handleSyncRequest (room[0].uuid());
    room.deliverAll();
    room.take();
    room[1].tree.setProperty ("d", 1, nullptr);
    room.take();
    EXPECT_EQ (requestsAfterThreeDigestsEach()[0], 1);
}

// A peer whose tree is still empty asks a sender for its whole tree once,
// however many of its edits come before the tree does.
TEST (ValueTreeSynchroniser, AnEmptyTreeAsksASenderOnceForItsTree)
{
    SyncRoom room (2, {}, juce::ValueTree ("MAP"));

    for (int i = 0; i < 5; ++i)
        room[0].tree.setProperty ("n", i, nullptr);

    auto edits = room.take();
    ASSERT_EQ (edits.size(), 5u);
    std::vector<Envelope> requests;

    for (const auto& edit : edits)
    {
        room.deliver (edit);

        for (const auto& reaction : room.take())
            if (reaction.isRequest())
                requests.push_back (reaction);
    }

    EXPECT_EQ (requests.size(), 1u);
    room.queue.insert (room.queue.end(), requests.begin(), requests.end());
    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
}

TEST (ValueTreeSynchroniser, DigestsOfTheSameTreeUnderAnotherClockAskForNothing)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    ASSERT_TRUE (room.deliverAll());
    ASSERT_TRUE (room[0].tree.isEquivalentTo (room[1].tree));

    // The same tree, and clocks that are concurrent: the clocks agree through
    // the digests alone, in both directions, without a request or a whole tree.
    room[1].sync->resetClock();
    room[1].sync->incrementOwnClockEntry();

    for (int tick = 0; tick < 4; ++tick)
    {
        room.clock->counter += 1000;
        room[0].sync->runDigestTick();
        room[1].sync->runDigestTick();
        const auto sent = room.take();
        EXPECT_EQ (countIf (sent, [] (const Envelope& e) { return !e.isDigest(); }), 0) << tick;

        for (const auto& envelope : sent)
            room.deliver (envelope);

        EXPECT_EQ (countIf (room.take(), [] (const Envelope& e) { return !e.isDigest(); }), 0) << tick;
    }

    EXPECT_EQ (room[0].sync->getClock().compare (room[1].sync->getClock()),
               vq_networking::VectorClock::Ordering::equal);
}

TEST (ValueTreeSynchroniser, ConnectingPeersGetTheTreeUnlessItIsEmpty)
{
    SyncRoom room (2);
    room[0].sync->onPeerConnected (room[1].uuid(), {});
    EXPECT_TRUE (room.queue.empty());

    room[0].tree.setProperty ("a", 1, nullptr);
    room.take();
    room[0].sync->onPeerConnected (room[1].uuid(), {});
    const auto sent = room.take();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].isWholeTree());
    EXPECT_EQ (room[0].sync->getClock().get (room[0].uuid()), 1);
}

// Its own count goes on from the last it gave out: one given twice would be
// taken for the earlier change by a peer, or a saved copy, that knew that one.
TEST (ValueTreeSynchroniser, AfterAResetTheNextEditCarriesOnlyTheOwnEntry)
{
    for (const int ownEditsBefore : {0, 3})
    {
        SCOPED_TRACE (ownEditsBefore);
        SyncRoom room (2);
        room[1].tree.setProperty ("a", 1, nullptr);

        for (int i = 0; i < ownEditsBefore; ++i)
            room[0].tree.setProperty ("before", i, nullptr);

        room.deliverAll();
        room[0].sync->resetClock();
        room[0].tree.setProperty ("b", 1, nullptr);

        const auto sent = room.take();
        ASSERT_EQ (sent.size(), 1u);
        const auto clock = sent[0].sync()->clock;
        ASSERT_EQ (clock.getEntries().size(), 1u);
        EXPECT_EQ (clock.get (room[0].uuid()), ownEditsBefore + 1);
    }
}

TEST (ValueTreeSynchroniser, AWholeTreeTooLargeForAFrameIsNotSent)
{
    SyncRoom room (2);
    room[0].sync->applyingRemoteChange = true;
    room[0].tree.setProperty ("blob", juce::var (juce::MemoryBlock (ValueTreeSynchroniser::maxFrameBytes, true)),
                              nullptr);
    room[0].sync->applyingRemoteChange = false;

    room[0].sync->onPeerConnected (room[1].uuid(), {});
    EXPECT_TRUE (room.queue.empty());
}

//==============================================================================
// The faults of the written rules, each as the case that went wrong.

TEST (ValueTreeSynchroniserFaults, AnIntAndItsTextConverge)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    room[1].tree.setProperty ("a", "1", nullptr);
    room.take();

    ASSERT_TRUE (room.settle (30));
    EXPECT_TRUE (room.allEqual());
    EXPECT_TRUE (room.queue.empty());
}

TEST (ValueTreeSynchroniserFaults, AnOwnersReplacementIsTakenByEveryone)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[1].tree.setProperty ("a", 1, nullptr);
    room.deliverAll();

    // The owner swaps the content and says so; a receiver with the same clock
    // would otherwise take the whole tree for one it already has.
    room[0].tree.copyPropertiesAndChildrenFrom (mapWithChildren (3), nullptr);
    room.take();
    room[0].sync->valueTreeRedirected (room[0].tree);
    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
}

TEST (ValueTreeSynchroniserFaults, TheLeadersRebroadcastIsTaken)
{
    SyncRoom room (2, {}, mapWithChildren (1));
    room[0].tree.setProperty ("x", 1, nullptr);
    room[1].tree.setProperty ("x", 2, nullptr);
    const auto sent = room.take();

    // The leader takes the other's edit and sends its tree with a new count.
    room.deliver (between (sent, 0, 1).front());
    room.deliver (between (sent, 1, 0).front());
    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
}

TEST (ValueTreeSynchroniserFaults, AnEditThatBuildsOnAnUnseenChangeWaitsForIt)
{
    SyncRoom room (3, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    const auto first = room.take();
    room.deliver (between (first, 0, 1).front());

    room[1].tree.setProperty ("b", 2, nullptr);
    const auto second = room.take();

    // The later edit overtakes the earlier one on its way to the third peer.
    room.deliver (between (second, 1, 2).front());
    EXPECT_FALSE (room[2].tree.hasProperty ("b"));
    room.deliver (between (first, 0, 2).front());

    EXPECT_TRUE (room[2].tree.hasProperty ("a"));
    EXPECT_TRUE (room[2].tree.hasProperty ("b"));
    EXPECT_TRUE (room.queue.empty());
}

TEST (ValueTreeSynchroniserFaults, AHeldEditGivesUpAfterASecond)
{
    SyncRoom room (3, {}, mapWithChildren (1));
    room[0].tree.setProperty ("a", 1, nullptr);
    const auto first = room.take();
    room.deliver (between (first, 0, 1).front());
    room[1].tree.setProperty ("b", 2, nullptr);
    room.deliver (between (room.take(), 1, 2).front());

    room.clock->counter += 999;
    room[2].sync->runDigestTick();
    EXPECT_EQ (countIf (room.take(), [] (const Envelope& e) { return e.isRequest(); }), 0);

    room.clock->counter += 1;
    room[2].sync->runDigestTick();
    const auto after = room.take();
    EXPECT_EQ (countIf (after, [] (const Envelope& e) { return e.isRequest() && e.to == 1; }), 1);
}

TEST (ValueTreeSynchroniserFaults, AReceivedChildTakesItsSortedPlace)
{
    SyncRoom room (2, byPluginId, mapWithChildren (3));

    // Each adds at its own sorted place; beside the other's addition that
    // place is wrong.
    room[0].tree.addChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", 5, nullptr), 3, nullptr);
    room[1].tree.addChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", 3, nullptr), 3, nullptr);
    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
    EXPECT_EQ ((int)room[1].tree.getChild (4)["pluginId"], 5);

    // A sort key changed, then the owner moves the child to its place itself.
    const auto ownCount = room[1].sync->getClock().get (room[1].uuid());
    room[0].tree.getChild (0).setProperty ("pluginId", 9, nullptr);
    room[0].tree.moveChild (0, 4, nullptr);
    ASSERT_TRUE (room.deliverAll());
    EXPECT_TRUE (identicalTrees (room[0].tree, room[1].tree));
    EXPECT_EQ ((int)room[1].tree.getChild (4)["pluginId"], 9);
    EXPECT_EQ (room[1].sync->getClock().get (room[1].uuid()), ownCount); // placing is no edit of its own
}

TEST (ValueTreeSynchroniserFaults, SimultaneousMergesEndInOneTree)
{
    SyncRoom room (2, byPluginId, mapWithChildren (2));

    room[0].connected.clear();
    room[1].connected.clear();
    room[0].tree.getChild (0).appendChild (juce::ValueTree ("SEND").setProperty ("target", "a", nullptr), nullptr);
    room[0].tree.appendChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", 7, nullptr), nullptr);
    room[1].tree.getChild (0).appendChild (juce::ValueTree ("SEND").setProperty ("target", "b", nullptr), nullptr);
    room[1].tree.appendChild (juce::ValueTree ("PLUGIN").setProperty ("pluginId", 6, nullptr), nullptr);
    room[1].tree.setProperty ("connection", "USB", nullptr);

    room[0].connected.insert (1);
    room[1].connected.insert (0);
    ASSERT_TRUE (room.settle (30));
    EXPECT_TRUE (room.allEqual());
    EXPECT_EQ (room[0].tree.getNumChildren(), 4);
    EXPECT_EQ (room[0].tree.getChild (0).getNumChildren(), 2); // keyless children added at once stay two
    EXPECT_EQ (room[0].tree["connection"].toString(), "USB");
}

namespace wholeTreeAdoptionTest
{
struct RedirectCounter : juce::ValueTree::Listener
{
    int redirects = 0;
    void valueTreeRedirected (juce::ValueTree&) override { ++redirects; }
};
} // namespace wholeTreeAdoptionTest

// A newer whole tree that holds just what ours holds moves only the clock on:
// the tree stays the one its listeners know, so nothing here rebuilds for it.
// One that differs replaces ours as before.
TEST (ValueTreeSynchroniser, ANewerWholeTreeEqualToOursMovesOnlyTheClock)
{
    for (const auto equal : {true, false})
    {
        SCOPED_TRACE (equal ? "equal" : "different");
        SyncRoom room (2, {}, mapWithChildren (1));
        room[0].tree.setProperty ("a", 1, nullptr);
        room.take();

        // The receiver holds the same content without knowing the sender's edit.
        room[1].sync->applyingRemoteChange = true;
        room[1].tree.setProperty ("a", equal ? 1 : 2, nullptr);
        room[1].sync->applyingRemoteChange = false;

        wholeTreeAdoptionTest::RedirectCounter counter;
        room[1].tree.addListener (&counter);
        room[0].sync->onPeerConnected (room[1].uuid(), {});
        const auto whole = room.take();
        ASSERT_EQ (whole.size(), 1u);
        room.deliver (whole[0]);
        room[1].tree.removeListener (&counter);

        EXPECT_EQ (counter.redirects, equal ? 0 : 1);
        EXPECT_EQ ((int)room[1].tree["a"], 1);
        EXPECT_EQ (room[1].sync->getClock().get (room[0].uuid()), 1);
        EXPECT_TRUE (room.queue.empty());
    }
}

// A merge that changes nothing here answers only the sender, which lacks what
// this tree holds; every other peer holds this tree already. Sent to the whole
// room, each such merge would make a new concurrent tree in every peer that
// edited meanwhile. A merge that changes this tree still goes to everyone.
TEST (ValueTreeSynchroniser, AMergeThatChangesNothingHereAnswersOnlyItsSender)
{
    for (const bool remoteAddsSomething : {false, true})
    {
        SCOPED_TRACE (remoteAddsSomething ? "the sender's tree adds a property" : "the sender's tree adds nothing");
        SyncRoom room (3, {}, mapWithChildren (1));
        const int merger = 2, sender = 1, bystander = 0; // the greater merges

        // Both set "b" to one value at once; the merger also sets "a", and the
        // bystander got everything the merger did.
        room[merger].tree.setProperty ("b", 1, nullptr);
        room[merger].tree.setProperty ("a", 1, nullptr);
        room[sender].tree.setProperty ("b", 1, nullptr);

        if (remoteAddsSomething)
            room[sender].tree.setProperty ("c", 1, nullptr);

        for (const auto& envelope : room.take())
            if (envelope.from == merger && envelope.to == bystander)
                room.deliver (envelope);

        room.take();
        room[sender].sync->handleSyncRequest (room[merger].uuid());
        const auto answer = room.take();
        ASSERT_EQ (answer.size(), 1u);
        room.deliver (answer[0]);

        const auto reaction = room.take();
        std::set<int> wholeTreesTo;

        for (const auto& envelope : reaction)
            if (envelope.isWholeTree())
                wholeTreesTo.insert (envelope.to);

        const auto expected = remoteAddsSomething ? std::set<int>{sender, bystander} : std::set<int>{sender};
        EXPECT_EQ (wholeTreesTo, expected);

        for (const auto& envelope : reaction)
            room.deliver (envelope);

        ASSERT_TRUE (room.settle (30));
        EXPECT_TRUE (room.allEqual());
        EXPECT_EQ ((int)room[bystander].tree["a"], 1);
        EXPECT_EQ (room[bystander].tree.hasProperty ("c"), remoteAddsSomething);
    }
}

// An element that moves to another id is named by another key afterwards. A
// merge with a tree that still holds it under the old id, concurrent with the
// move, keeps the move: the old copy is what this side changed away from, the
// new one what it changed to. Merged as a union, the element came back under
// its old id beside or instead of the new one.
TEST (ValueTreeSynchroniser, AnElementMovedToAnotherIdStaysMovedThroughAConcurrentMerge)
{
    for (const bool moverMerges : {true, false})
    {
        SCOPED_TRACE (moverMerges ? "the mover's side merges" : "a peer that took the move merges");
        juce::ValueTree initial ("MAP");
        SyncRoom room (3, byPluginId, initial);
        const int greatest = 2, other = 1, owner = moverMerges ? greatest : 0;

        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("pluginId", 0, nullptr).setProperty ("peerUuid", room[owner].uuid().toString(), nullptr);
        room[owner].tree.appendChild (plugin, nullptr);
        ASSERT_TRUE (room.deliverAll());

        // The owner moves its element; the greatest learns of it, the other
        // does not, and sets a property of its own meanwhile.
        room[owner].tree.getChild (0).setProperty ("pluginId", 5, nullptr);

        for (const auto& envelope : room.take())
            if (envelope.to == greatest)
                room.deliver (envelope);

        room[other].tree.setProperty ("tempo", 120, nullptr);
        room.take();

        room[other].sync->handleSyncRequest (room[greatest].uuid());
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (30));

        for (int i = 0; i < room.size(); ++i)
        {
            SCOPED_TRACE (i);
            ASSERT_EQ (room[i].tree.getNumChildren(), 1);
            EXPECT_EQ ((int)room[i].tree.getChild (0)["pluginId"], 5);
            EXPECT_EQ ((int)room[i].tree["tempo"], 120);
        }
    }
}

// A room playing on copies its tree at every tick. A copy older than the newest
// one each peer is known to hold is never merged against again, and was kept
// for as long as the copies numbered fewer than the cap; the one a peer that
// left still holds is what its tree merges against when it comes back.
TEST (ValueTreeSynchroniser, SnapshotsAreKeptOnlyWhereAPeerMayStillMergeAgainstThem)
{
    SyncRoom room (3, {}, mapWithChildren (3));
    ASSERT_TRUE (room.settle());

    const auto setLink = [&room] (int a, int b, bool up)
    {
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}})
        {
            if (up)
            {
                room[from].connected.insert (to);
                room[from].sync->onPeerConnected (room[to].uuid(), {});
            }
            else
            {
                room[from].connected.erase (to);
                room[from].sync->onPeerDisconnected (room[to].uuid());
            }
        }
    };

    setLink (0, 2, false);
    setLink (1, 2, false);

    for (int tick = 0; tick < 8; ++tick)
    {
        room[0].tree.getChild (0).setProperty ("value", tick, nullptr);
        room.clock->counter += 1100;
        room[0].sync->runDigestTick();
        room[1].sync->runDigestTick();
        ASSERT_TRUE (room.deliverAll());
    }

    // The newest, and the one before the split, which the peer that left holds.
    EXPECT_LE (room[0].sync->getSnapshotCount(), 2u);

    // Meanwhile, cut off, the third removes one element and renames another.
    room[2].tree.removeChild (2, nullptr);
    room[2].tree.getChild (1).setProperty ("name", "renamed", nullptr);
    room.take();

    setLink (0, 2, true);
    setLink (1, 2, true);
    ASSERT_TRUE (room.settle());

    EXPECT_TRUE (room.allEqual());

    for (int i = 0; i < room.size(); ++i)
    {
        EXPECT_EQ (room[i].tree.getNumChildren(), 2) << i;
        EXPECT_EQ ((int)room[i].tree.getChild (0)["value"], 7) << i;
        EXPECT_EQ (room[i].tree.getChild (1)["name"].toString(), "renamed") << i;
    }

    EXPECT_LE (room[0].sync->getSnapshotCount(), 2u);
}

TEST (ValueTreeSynchroniser, ACopyKeptWhilePeersCatchUpTakesAFractionOfTheTree)
{
    // A map of some size, with texts as a kit has them.
    auto map = mapWithChildren (200);

    for (auto plugin : map)
        for (int pad = 0; pad < 4; ++pad)
            plugin.appendChild (juce::ValueTree ("PAD")
                                    .setProperty ("widgetId", pad, nullptr)
                                    .setProperty ("name", "Pad number " + juce::String (pad), nullptr)
                                    .setProperty ("colour", "ff336699", nullptr),
                                nullptr);

    const auto before = ::mallinfo2().uordblks;
    const auto copy = map.createCopy();
    const auto copyBytes = (double)(::mallinfo2().uordblks - before);

    // A sanitizer's allocator keeps its own books.
    if (copyBytes <= 0.0)
        GTEST_SKIP() << "the allocator does not count its blocks here";

    // The other's clock is not known yet: every copy taken is kept.
    SyncRoom room (2, {}, map);
    const auto kept = room[0].sync->getSnapshotCount();
    constexpr int edits = 4;
    const auto beforeTicks = ::mallinfo2().uordblks;

    for (int i = 0; i < edits; ++i)
    {
        room[0].tree.getChild (0).setProperty ("value", i, nullptr);
        room[0].sync->runDigestTick();
    }

    const auto perCopy = (double)(::mallinfo2().uordblks - beforeTicks) / edits;
    ASSERT_EQ (room[0].sync->getSnapshotCount(), kept + edits);
    EXPECT_LT (perCopy, copyBytes / 2.0) << "a copy of the tree takes " << copyBytes << " bytes";
}
