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

juce::ValueTree padOf (const juce::ValueTree& map, int widgetId)
{
    return map.getChildWithProperty ("widgetId", widgetId);
}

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

// How a restarted process puts its saved tree back.
enum class Install
{
    beforeTheSynchroniserStarts, // the synchroniser starts on the saved tree
    byTheOwner, // the owner replaces its empty tree by the saved one, as the session does with a saved state
};

// The process of member i starts again from the tree it saved: a new peer
// (a new UUID) with a new synchroniser, linked to no one yet. With the saved
// clock it knows what it knew when it saved; without it (a tree alone), nothing.
void startFromImage (SyncRoom& room, int i, const juce::ValueTree& image, bool withSavedClock = true,
                     Install install = Install::beforeTheSynchroniserStarts)
{
    auto& member = room[i];
    member.sync.reset();
    member.peer = room.newPeer();

    if (install == Install::beforeTheSynchroniserStarts)
    {
        member.tree = findSyncedState (image).createCopy();
        room.startSynchroniser (i, {});

        if (withSavedClock)
            member.sync->startFromSavedClock (findSyncedClock (image));

        return;
    }

    member.tree = juce::ValueTree ("MAP");
    room.startSynchroniser (i, {});
    auto& sync = *member.sync;
    sync.applyingRemoteChange = true;
    member.tree = findSyncedState (image).createCopy();

    if (withSavedClock)
        sync.startFromSavedClock (findSyncedClock (image));

    sync.incrementOwnClockEntry();
    sync.applyingRemoteChange = false;
    sync.valueTreeRedirected (member.tree);
}

struct Restart
{
    const char* name;
    int restarted;               // by rank of UUID before the restart (the new UUID is drawn anew)
    bool splitRoom;              // the restarted peer first meets a peer that missed the others' work
    bool withSavedClock = false; // it reads back the clock it saved, not the tree alone
};

const std::vector<Restart> restarts{
    {"the least restarts", 0, false},
    {"a middle peer restarts", 1, false},
    {"the greatest restarts", 3, false},
    {"the least restarts beside a peer cut off", 0, true},
    {"the greatest restarts beside a peer cut off", 3, true},
    {"the least restarts with its clock", 0, false, true},
    {"a middle peer restarts with its clock", 1, false, true},
    {"the greatest restarts with its clock", 3, false, true},
    {"the least restarts with its clock beside a peer cut off", 0, true, true},
    {"the greatest restarts with its clock beside a peer cut off", 3, true, true},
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

            startFromImage (room, r, image, restart.withSavedClock);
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

//==============================================================================
// Six peers split in two sides. On one side a peer saves its tree and stops;
// the other side then writes a map value, renames a pad and removes one, and
// the stopped peer's own side removes a pad its saved copy holds with every
// edit of it. The stopped peer starts again from what it saved (it may edit
// first), meets its own side or the other or no one first, then the split
// heals. Nothing done after the save is undone, on any peer.
struct SplitRestart
{
    const char* name;
    int restarted;       // by rank of UUID before the restart
    int meetsFirst;      // 0: its own side, 1: the other side, 2: everyone at once
    bool editsFirst;     // it edits before it meets anyone
    bool savesAfterEdit; // its own side edits before the save, and it holds that
};

// Every rank, whom it meets first, whether it edits first and whether it saved an edit of its side.
std::vector<SplitRestart> allSplitRestarts()
{
    static const char* const meetings[] = {"meeting its side", "meeting the other side", "meeting everyone"};
    std::vector<SplitRestart> cases;

    for (const auto rank : {0, 2, 3, 5})
        for (int meets = 0; meets < 3; ++meets)
            for (const auto edits : {false, true})
                for (const auto saves : {false, true})
                    cases.push_back ({meetings[meets], rank, meets, edits, saves});

    return cases;
}

TEST (SyncRestartedCopy, APeerStartedFromItsSavedTreeAcrossASplitRollsNothingBack)
{
    for (const auto& restart : allSplitRestarts())
    {
        for (int attempt = 0; attempt < 6; ++attempt)
        {
            const auto install = attempt % 2 == 0 ? Install::beforeTheSynchroniserStarts : Install::byTheOwner;
            SCOPED_TRACE (juce::String (restart.name) + ", rank " + juce::String (restart.restarted) +
                          (restart.editsFirst ? ", edits first" : "") +
                          (restart.savesAfterEdit ? ", saved an edit of its side" : "") +
                          (install == Install::byTheOwner ? ", installed by its owner" : "") + ", UUIDs drawn " +
                          juce::String (attempt / 2));
            auto initial = mapWithNamedPads (6);
            initial.setProperty ("register", 1, nullptr);
            SyncRoom room (6, {}, initial);
            const auto r = restart.restarted;

            // Its own side: it and one other; the other side: the rest.
            const auto companion = r == 0 ? 1 : r - 1;
            std::vector<int> otherSide;

            for (int i = 0; i < room.size(); ++i)
                if (i != r && i != companion)
                    otherSide.push_back (i);

            for (int i = 0; i < room.size(); ++i)
                room[i].tree.setProperty ("seen" + juce::String (i), i, nullptr);

            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));

            for (const auto other : otherSide)
            {
                unlink (room, r, other);
                unlink (room, companion, other);
            }

            if (restart.savesAfterEdit)
            {
                padOf (room[companion].tree, 4).setProperty ("name", "its side, before the save", nullptr);
                room[companion].tree.setProperty ("sideValue", 2, nullptr);
                ASSERT_TRUE (room.deliverAll());
                ASSERT_TRUE (room.settle (3));
            }

            const auto image = makeSyncStateImage (*room[r].sync, room[r].tree);
            leave (room, r);

            // The other side goes on: a map value, a rename, a removal.
            room[otherSide[0]].tree.setProperty ("register", 7, nullptr);
            ASSERT_TRUE (room.deliverAll());
            padOf (room[otherSide[1]].tree, 0).setProperty ("name", "other side", nullptr);
            ASSERT_TRUE (room.deliverAll());
            room[otherSide[2]].tree.removeChild (padOf (room[otherSide[2]].tree, 2), nullptr);
            ASSERT_TRUE (room.deliverAll());

            // Its own side goes on too, without it.
            room[companion].tree.removeChild (padOf (room[companion].tree, 3), nullptr);
            padOf (room[companion].tree, 5).setProperty ("name", "its side, after the save", nullptr);
            ASSERT_TRUE (room.deliverAll());
            ASSERT_TRUE (room.settle (3));

            startFromImage (room, r, image, true, install);

            if (restart.editsFirst)
                padOf (room[r].tree, 1).setProperty ("name", "after the restart", nullptr);

            room.queue.clear();

            if (restart.meetsFirst == 0)
                link (room, r, companion);
            else if (restart.meetsFirst == 1)
                for (const auto other : otherSide)
                    link (room, r, other);

            ASSERT_TRUE (room.deliverAll (100000));
            ASSERT_TRUE (room.settle (10));

            for (int i = 0; i < room.size(); ++i)
                for (int j = i + 1; j < room.size(); ++j)
                    if (room[i].connected.count (j) == 0)
                        link (room, i, j);

            ASSERT_TRUE (room.deliverAll (100000));
            ASSERT_TRUE (room.settle (20));
            EXPECT_TRUE (room.allEqual());

            for (int i = 0; i < room.size(); ++i)
            {
                const auto& map = room[i].tree;
                EXPECT_EQ ((int)map["register"], 7) << "the map value rolled back at peer " << i;
                EXPECT_EQ (padOf (map, 0)["name"].toString(), "other side") << "peer " << i;
                EXPECT_FALSE (padOf (map, 2).isValid()) << "a pad the other side removed came back at peer " << i;
                EXPECT_FALSE (padOf (map, 3).isValid()) << "a pad its own side removed came back at peer " << i;
                EXPECT_EQ (padOf (map, 4)["name"].toString(),
                           restart.savesAfterEdit ? "its side, before the save" : "pad 4")
                    << "peer " << i;
                EXPECT_EQ ((int)map["sideValue"], restart.savesAfterEdit ? 2 : 0) << "peer " << i;
                EXPECT_EQ (padOf (map, 5)["name"].toString(), "its side, after the save") << "peer " << i;
                EXPECT_EQ (padOf (map, 1)["name"].toString(), restart.editsFirst ? "after the restart" : "pad 1")
                    << "peer " << i;
            }
        }
    }
}

//==============================================================================
// A peer's room goes away (a room change, its last session holder gone): its
// clock and map start again, and it goes on working alone. A copy saved
// before, which knew this peer's earlier counts, starts again and meets it
// first. The counts of the work done after the reset are new ones, so the old
// copy cannot take that work for something it already holds.
TEST (SyncRestartedCopy, ACopySavedBeforeAPeerResetItsClockTakesNothingDoneSinceForKnown)
{
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        SCOPED_TRACE ("UUIDs drawn " + juce::String (attempt));
        SyncRoom room (3, {}, mapWithNamedPads (2));
        const int reset = attempt % 3, saver = (attempt + 1) % 3, third = (attempt + 2) % 3;

        for (int i = 0; i < room.size(); ++i)
            room[i].tree.setProperty ("seen" + juce::String (i), i, nullptr);

        for (int k = 0; k < 3; ++k)
            padOf (room[reset].tree, 0).setProperty ("name", "before the save " + juce::String (k), nullptr);

        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (3));

        const auto image = makeSyncStateImage (*room[saver].sync, room[saver].tree);
        leave (room, saver);
        leave (room, reset);

        {
            auto& member = room[reset];
            member.sync->applyingRemoteChange = true;
            member.sync->resetClock();
            member.tree.removeAllChildren (nullptr);
            member.tree.removeAllProperties (nullptr);
            member.sync->applyingRemoteChange = false;
        }

        room[reset].tree.appendChild (namedPad (20), nullptr);
        padOf (room[reset].tree, 20).setProperty ("name", "after the reset", nullptr);
        ASSERT_LE (room[reset].sync->getClock().getEntries().size(), 1u);

        startFromImage (room, saver, image, true,
                        attempt % 2 == 0 ? Install::byTheOwner : Install::beforeTheSynchroniserStarts);
        room.queue.clear();
        link (room, reset, saver);
        ASSERT_TRUE (room.deliverAll());
        ASSERT_TRUE (room.settle (10));

        link (room, reset, third);
        link (room, saver, third);
        ASSERT_TRUE (room.deliverAll (100000));
        ASSERT_TRUE (room.settle (20));
        EXPECT_TRUE (room.allEqual());

        for (int i = 0; i < room.size(); ++i)
            EXPECT_EQ (padOf (room[i].tree, 20)["name"].toString(), "after the reset") << "peer " << i;
    }
}

} // namespace sync_restarted_copy
