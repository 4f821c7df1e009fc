// What the synchroniser keeps of received messages while its message thread is
// busy: the queue between the network thread and the handlers.

#include "SyncRoom.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vq_networking;
using vq_test::Envelope;
using vq_test::SyncRoom;

namespace sync_receive_queue_test
{
// Runs the message loop until done() holds (a bound for a broken build only).
bool pumpUntil (const std::function<bool()>& done)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;

    while (!done() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

// Lets the runner of the given synchroniser tick a few more times.
void letItTick (TimerCallbackCaller& runner)
{
    int ticks = 0;
    std::function<void()> tick = [&]
    {
        if (++ticks < 4)
            juce::MessageManager::callAsync ([&] { runner.callOnTimer (std::function<void()> (tick)); });
    };
    runner.callOnTimer (std::function<void()> (tick));
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 4; }));
}

// The peer's whole tree as it would send it unasked (after a merge, say).
ValueTreeSyncMessage unaskedTreeOf (SyncRoom& room, int of, int to)
{
    room.take();
    room[of].sync->handleSyncRequest (room[to].uuid());
    const auto sent = room.take();
    EXPECT_EQ (sent.size(), 1u);
    const auto answer = sent.front().sync();
    EXPECT_TRUE (answer.has_value() && sent.front().isWholeTree());
    return ValueTreeSyncMessage (answer->id, answer->clock, answer->change.getData(), answer->change.getSize(), false);
}

// The digest the peer sends to another at its next tick.
ValueTreeSyncDigestMessage digestOf (SyncRoom& room, int of, int to)
{
    room.take();
    room[of].sync->runDigestTick();
    std::optional<ValueTreeSyncDigestMessage> found;

    for (const auto& sent : room.take())
        if (sent.to == to && sent.isDigest())
            found = ValueTreeSyncDigestMessage::fromMessage (sent.message());

    EXPECT_TRUE (found.has_value());
    return found.value_or (ValueTreeSyncDigestMessage ({}, {}, 0));
}

int countRequestsIn (const std::vector<Envelope>& sent)
{
    return (int)std::count_if (sent.begin(), sent.end(), [] (const Envelope& e) { return e.isRequest(); });
}
} // namespace sync_receive_queue_test

using namespace sync_receive_queue_test;

TEST (SyncReceiveQueue, UnaskedTreesOfOnePeerWaitingTogetherAreHandledAsTheNewestAlone)
{
    SyncRoom room (2);
    std::vector<ValueTreeSyncMessage> trees;

    // Three states of the second peer's tree the first never saw as edits.
    for (int version = 1; version <= 3; ++version)
    {
        room[1].tree.setProperty ("version", version, nullptr);
        trees.push_back (unaskedTreeOf (room, 1, 0));
    }

    int handled = 0;
    room[0].sync->aroundReceivedMessage = [&] (const std::function<void()>& handle)
    {
        ++handled;
        handle();
    };

    // They arrive while the message thread is busy elsewhere.
    std::thread network (
        [&]
        {
            for (const auto& tree : trees)
                room[0].sync->queueReceivedSync (tree, room[1].uuid());
        });
    network.join();

    ASSERT_TRUE (pumpUntil ([&] { return handled > 0; }));
    letItTick (*room[0].sync);
    EXPECT_EQ (handled, 1);
    EXPECT_EQ ((int)room[0].tree["version"], 3);
    EXPECT_TRUE (room[0].tree.isEquivalentTo (room[1].tree));
}

TEST (SyncReceiveQueue, EditsAndAnswersAreNeverTakenIntoAWaitingTree)
{
    SyncRoom room (2);
    room[1].tree.setProperty ("version", 1, nullptr);
    const auto first = unaskedTreeOf (room, 1, 0);

    // An edit after it, and an answer to a request: each is handled on its own.
    room[1].tree.setProperty ("edited", true, nullptr);
    const auto edits = room.take();
    ASSERT_EQ (edits.size(), 1u);
    room[1].sync->handleSyncRequest (room[0].uuid());
    const auto answers = room.take();
    ASSERT_EQ (answers.size(), 1u);

    int handled = 0;
    room[0].sync->aroundReceivedMessage = [&] (const std::function<void()>& handle)
    {
        ++handled;
        handle();
    };

    room[0].sync->queueReceivedSync (first, room[1].uuid());
    room[0].sync->queueReceivedSync (*edits.front().sync(), room[1].uuid());
    room[0].sync->queueReceivedSync (*answers.front().sync(), room[1].uuid());

    ASSERT_TRUE (pumpUntil ([&] { return handled >= 3; }));
    letItTick (*room[0].sync);
    EXPECT_EQ (handled, 3);
    EXPECT_TRUE (room[0].tree.isEquivalentTo (room[1].tree));
}

TEST (SyncReceiveQueue, DigestsOfOnePeerWaitingTogetherAreHandledAsTheNewestAlone)
{
    SyncRoom room (2);
    ASSERT_TRUE (room.settle());
    const auto newest = digestOf (room, 1, 0);

    // An older digest of the same clock that disagreed: handled, it asks for a tree.
    const ValueTreeSyncDigestMessage older (newest.id, newest.clock, newest.digest + 1);

    int handled = 0;
    room[0].sync->aroundReceivedMessage = [&] (const std::function<void()>& handle)
    {
        ++handled;
        handle();
    };

    // Several arrive while the message thread is busy elsewhere.
    std::thread network (
        [&]
        {
            for (int i = 0; i < 5; ++i)
                room[0].sync->queueReceivedDigest (older, room[1].uuid());

            room[0].sync->queueReceivedDigest (newest, room[1].uuid());
        });
    network.join();

    ASSERT_TRUE (pumpUntil ([&] { return handled > 0; }));
    letItTick (*room[0].sync);
    EXPECT_EQ (handled, 1);
    EXPECT_EQ (countRequestsIn (room.take()), 0);
}

TEST (SyncReceiveQueue, ADigestNeverOvertakesAnEditItsPeerSentBeforeIt)
{
    SyncRoom room (2);
    room[0].tree.setProperty ("started", true, nullptr);
    ASSERT_TRUE (room.settle());
    ASSERT_TRUE (room[0].tree.isEquivalentTo (room[1].tree));
    const auto before = digestOf (room, 1, 0);

    room[1].tree.setProperty ("edited", true, nullptr);
    const auto edits = room.take();
    ASSERT_EQ (edits.size(), 1u);
    const auto after = digestOf (room, 1, 0);

    // Two digests ahead of this side's tree were seen already: a third before
    // the edit lands would ask for the whole tree.
    room[0].sync->handleDigestMessage (after, room[1].uuid());
    room[0].sync->handleDigestMessage (after, room[1].uuid());
    ASSERT_EQ (countRequestsIn (room.take()), 0);

    int handled = 0;
    room[0].sync->aroundReceivedMessage = [&] (const std::function<void()>& handle)
    {
        ++handled;
        handle();
    };

    room[0].sync->queueReceivedDigest (before, room[1].uuid());
    room[0].sync->queueReceivedSync (*edits.front().sync(), room[1].uuid());
    room[0].sync->queueReceivedDigest (after, room[1].uuid());

    ASSERT_TRUE (pumpUntil ([&] { return handled >= 2; }));
    letItTick (*room[0].sync);
    EXPECT_EQ (handled, 2); // the older digest gave way to the newer
    EXPECT_EQ (countRequestsIn (room.take()), 0);
    EXPECT_TRUE (room[0].tree.isEquivalentTo (room[1].tree));
}

// The greatest peer merges the answers of two others, handled from the queue
// one after the other: one merged tree goes to each peer, not one per merge.
TEST (SyncReceiveQueue, MergesHandledTogetherSendOneMergedTree)
{
    SyncRoom room (4);
    const int merger = 3;

    for (int i = 0; i < room.size(); ++i)
        room[i].tree.setProperty ("by" + juce::String (i), i, nullptr);

    room.take(); // the edits never arrive: the trees answer for them

    std::vector<ValueTreeSyncMessage> answers;

    for (const int from : {0, 1})
    {
        room[from].sync->handleSyncRequest (room[merger].uuid());
        const auto sent = room.take();
        ASSERT_EQ (sent.size(), 1u);
        answers.push_back (*sent.front().sync());
    }

    int handled = 0;
    room[merger].sync->aroundReceivedMessage = [&] (const std::function<void()>& handle)
    {
        ++handled;
        handle();
    };

    for (size_t i = 0; i < answers.size(); ++i)
        room[merger].sync->queueReceivedSync (answers[i], room[(int)i].uuid());

    ASSERT_TRUE (pumpUntil ([&] { return handled >= 2; }));
    letItTick (*room[merger].sync);

    const auto sent = room.take();
    EXPECT_TRUE (room[merger].tree.hasProperty ("by0") && room[merger].tree.hasProperty ("by1") &&
                 room[merger].tree.hasProperty ("by3"));

    for (int to = 0; to < merger; ++to)
    {
        const auto trees = std::count_if (sent.begin(), sent.end(),
                                          [to] (const Envelope& e) { return e.to == to && e.isWholeTree(); });
        EXPECT_EQ (trees, 1) << "merged trees sent to peer " << to;
    }
}
