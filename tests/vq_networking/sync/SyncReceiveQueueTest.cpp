// What the synchroniser keeps of received messages while its message thread is
// busy: the queue between the network thread and the handlers.

#include "SyncRoom.h"

#include <gtest/gtest.h>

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
