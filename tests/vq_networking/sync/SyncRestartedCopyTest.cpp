// A peer that starts again from the tree it saved holds an old copy: what the
// others changed or removed after it was saved must not be undone by it, while
// what it does after it started stays.

#include "SyncRoom.h"

#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/sync/TreeIdentity.h"

#include <gtest/gtest.h>

using namespace vq_networking;
using vq_test::SyncRoom;

namespace sync_restarted_copy
{
juce::ValueTree namedPad (int widgetId)
{
    return juce::ValueTree ("PAD")
        .setProperty ("widgetId", widgetId, nullptr)
        .setProperty ("name", "pad " + juce::String (widgetId), nullptr);
}

juce::ValueTree mapWithNamedPads (int count)
{
    juce::ValueTree map ("MAP");
    map.setProperty ("connection", "P2P", nullptr);

    for (int i = 0; i < count; ++i)
        map.appendChild (namedPad (i), nullptr);

    return map;
}

juce::ValueTree padOf (const juce::ValueTree& map, int widgetId) { return map.getChildWithProperty ("widgetId", widgetId); }

void link (SyncRoom& room, int a, int b)
{
    room[a].connected.insert (b);
    room[b].connected.insert (a);
    room[a].sync->onPeerConnected (room[b].uuid(), {});
    room[b].sync->onPeerConnected (room[a].uuid(), {});
}

// The link goes down: what was on its way over it is lost.
void unlink (SyncRoom& room, int a, int b)
{
    std::erase_if (room.queue, [a, b] (const vq_test::Envelope& envelope)
                   { return (envelope.from == a && envelope.to == b) || (envelope.from == b && envelope.to == a); });
    room[a].connected.erase (b);
    room[b].connected.erase (a);
    room[a].sync->onPeerDisconnected (room[b].uuid());
    room[b].sync->onPeerDisconnected (room[a].uuid());
}

void leave (SyncRoom& room, int i)
{
    for (int j = 0; j < room.size(); ++j)
        if (j != i && room[i].connected.count (j) > 0)
            unlink (room, i, j);
}

// The process of member i starts again from the tree it saved: a new peer
// (a new UUID) with a new synchroniser, linked to no one yet.
void startFromImage (SyncRoom& room, int i, const juce::ValueTree& image)
{
    auto& member = room[i];
    member.sync.reset();
    member.peer = room.newPeer();
    member.tree = findSyncedState (image).createCopy();
    room.startSynchroniser (i, {});
}

struct Restart
{
    const char* name;
    int restarted;  // by rank of UUID before the restart (the new UUID is drawn anew)
    bool splitRoom; // the restarted peer first meets a peer that missed the others' work
};

const std::vector<Restart> restarts{
    {"the least restarts", 0, false},
    {"a middle peer restarts", 1, false},
    {"the greatest restarts", 3, false},
    {"the least restarts beside a peer cut off", 0, true},
    {"the greatest restarts beside a peer cut off", 3, true},
};

//==============================================================================
// Four peers; one saves its tree and stops. The others rename two pads and
// remove another. The stopped one starts again from what it saved, renames a
// third pad and adds one before it meets anyone, then the room comes together.
// Split, the first peer it meets was cut off before the save: that peer lacks
// what the saved copy holds, and holds none of what came since. Its own work stays; nothing of the others' is
// undone, on any peer, whatever the UUIDs.
TEST (SyncRestartedCopy, APeerStartedFromItsSavedTreeUndoesNothingTheOthersDidSince)
{
    for (const auto& restart : restarts)
    {
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            SCOPED_TRACE (juce::String (restart.name) + ", UUIDs drawn " + juce::String (attempt));
            SyncRoom room (4, {}, mapWithNamedPads (4));
            const auto r = restart.restarted;
            std::vector<int> others;

            for (int i = 0; i < room.size(); ++i)
                if (i != r)
                    others.push_back (i);

            const auto cutOff = others.front();

            // Everyone knows of some change before the save.
            for (int i = 0; i < room.size(); ++i)
                room[i].tree.setProperty ("seen" + juce::String (i), i, nullptr);

            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));

            // Split, the peer cut off misses what the saved copy holds.
            if (restart.splitRoom)
                for (int i = 0; i < room.size(); ++i)
                    if (i != cutOff)
                        unlink (room, cutOff, i);

            padOf (room[r].tree, 0).setProperty ("name", "saved", nullptr);
            padOf (room[others[1]].tree, 1).setProperty ("name", "saved too", nullptr);
            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));

            const auto image = makeSyncStateImage (*room[r].sync, room[r].tree);
            leave (room, r);

            padOf (room[others[1]].tree, 1).setProperty ("name", "renamed after the save", nullptr);
            ASSERT_TRUE (room.deliverAll());
            room[others[2]].tree.removeChild (padOf (room[others[2]].tree, 2), nullptr);
            ASSERT_TRUE (room.deliverAll());
            padOf (room[others[1]].tree, 0).setProperty ("name", "renamed again", nullptr);
            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));

            startFromImage (room, r, image);
            padOf (room[r].tree, 3).setProperty ("name", "after the restart", nullptr);
            room[r].tree.appendChild (namedPad (10), nullptr);
            room.queue.clear();

            if (restart.splitRoom)
            {
                link (room, r, cutOff);
                ASSERT_TRUE (room.deliverAll());
                ASSERT_TRUE (room.settle (10));

                for (const auto other : others)
                    if (other != cutOff)
                        link (room, cutOff, other);
            }

            for (const auto other : others)
                if (room[r].connected.count (other) == 0)
                    link (room, r, other);

            ASSERT_TRUE (room.deliverAll (100000));
            ASSERT_TRUE (room.settle (20));
            EXPECT_TRUE (room.allEqual());

            for (int i = 0; i < room.size(); ++i)
            {
                const auto& map = room[i].tree;
                EXPECT_EQ (padOf (map, 0)["name"].toString(), "renamed again") << "peer " << i;
                EXPECT_EQ (padOf (map, 1)["name"].toString(), "renamed after the save") << "peer " << i;
                EXPECT_FALSE (padOf (map, 2).isValid()) << "a removed pad came back at peer " << i;
                EXPECT_EQ (padOf (map, 3)["name"].toString(), "after the restart") << "peer " << i;
                EXPECT_TRUE (padOf (map, 10).isValid()) << "the restarted peer's pad lost at peer " << i;
            }
        }
    }
}

} // namespace sync_restarted_copy
